// The whole host in one sitting, as a viewer meets it: one real server on
// 127.0.0.1 with the scripted platform, the viewer's own sessions, and every
// piece in the order a day of use would reach it: the greeting, the window
// list, a stream and its pictures, input, the clipboard both ways, files in
// both directions, a drag, a lock and an unlock, and the end of sharing.
// What the app was told along the way is checked line by line at the end.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "pavrel/core/host/files/sha256_text.hpp"

#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::whole_host_test {
namespace {

namespace fs = std::filesystem;
using testing::HostHarness;
using testing::TestViewer;
using E = InputEvent;
using M = ControlMessage;

const Hello kDeskHello{kProtocolVersion, "Desk", "desk-id", Platform::windows, {"sound", "clipboard", "files"}};
const RemoteWindow kNotes{.id = 7, .title = "Notes", .appName = "Notes", .bundleID = "notes.exe", .pid = 10,
                          .frame = {10, 20, 640, 360}, .layer = 0, .isOnScreen = true, .isOnOtherSpace = false};

Bytes read_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), {});
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

Bytes pattern(std::size_t size, std::uint8_t step) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * step + 17);
  return bytes;
}

// Messages are handled in the order they come: once the answer to a drag
// leaving a stream that does not exist is back, everything sent before it
// has been handled by the session.
void handled_so_far(TestViewer& viewer) {
  constexpr std::uint32_t kNoStream = 999;
  ASSERT_TRUE(viewer.send(M::DragExited{kNoStream}));
  ASSERT_EQ(viewer.wait_for<M::DragAnswer>(), (M::DragAnswer{kNoStream, DragAnswer::NotFiles{}}));
}

// Sends one file of an accepted offer in frames of at most 64 KiB and waits
// for the host's word on it.
std::optional<ControlMessage> send_file(TestViewer& viewer, const Bytes& contents) {
  for (std::size_t at = 0; at < contents.size(); at += 65'536) {
    const std::size_t n = std::min<std::size_t>(65'536, contents.size() - at);
    EXPECT_TRUE(viewer.send_file_data(std::span(contents).subspan(at, n)));
  }
  viewer.send(M::FileEnd{sha256_text(contents)});
  return viewer.wait_for([](const ControlMessage& m) { return m.is<M::FileSaved>() || m.is<M::FileFailed>(); });
}

std::optional<ControlMessage> offer_answer(TestViewer& viewer) {
  return viewer.wait_for([](const ControlMessage& m) { return m.is<M::FileAccepted>() || m.is<M::FileRefused>(); });
}

// Waits until the app has been told something that satisfies the test.
bool reported(const testing::ActivityRecorder& recorder, const std::function<bool(const HostActivity&)>& wanted) {
  for (std::size_t n = 1; recorder.wait_for(n); ++n) {
    if (wanted(recorder.activities()[n - 1])) return true;
  }
  return false;
}

std::vector<InputEvent> injected_since(const testing::ScriptedPlatform& platform, std::size_t from) {
  std::vector<InputEvent> events;
  const auto all = platform.injected();
  for (std::size_t i = from; i < all.size(); ++i) events.push_back(all[i].event);
  return events;
}

TEST(WholeHost, ADayOfSharingFromGreetingToGoodbye) {
  testing::TempFolder temp;
  const FileFolders folders{temp.path() / "Downloads", temp.path() / "Pasted", temp.path() / "Offered"};
  fs::create_directories(folders.downloads);
  write_bytes(folders.downloads / "evil.txt", Bytes{'m', 'i', 'n', 'e'});
  const fs::path report = temp.path() / "report.bin";
  const Bytes report_bytes = pattern(300'000, 131);
  write_bytes(report, report_bytes);

  HostHarness host;
  host.platform->set_windows({kNotes});
  host.platform->set_file_folders(folders);
  auto capture = host.platform->enable_capture();
  auto encoder = host.platform->enable_encoder();
  host.start();

  // The greeting.
  auto connected = TestViewer::connect(host.address());
  ASSERT_TRUE(connected.has_value()) << connected.error().message();
  std::unique_ptr<TestViewer> viewer = std::move(*connected);
  EXPECT_EQ(viewer->host_hello(), kDeskHello);
  ASSERT_TRUE(reported(host.recorder, [](const HostActivity& a) { return a.is<HostActivity::Connected>(); }));

  // The window list.
  ASSERT_TRUE(viewer->send(M::ListWindows{}));
  const auto list = viewer->wait_for<M::WindowList>();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(list->windows, std::vector<RemoteWindow>{kNotes});

  // A stream, and pictures that flow while the viewer acknowledges them.
  ASSERT_TRUE(viewer->send(M::OpenStream{1, kNotes.id, 1.0}));
  ASSERT_TRUE(viewer->wait_for<M::StreamOpened>().has_value());
  constexpr std::size_t kPictures = 4;
  for (std::size_t n = 1; n <= kPictures; ++n) {
    capture->push_picture(640, 360);
    ASSERT_TRUE(viewer->wait_video(n)) << "picture " << n;
  }
  {
    const auto video = viewer->video();
    ASSERT_EQ(video.size(), kPictures);
    EXPECT_TRUE(video[0].key_frame);
    for (std::size_t i = 0; i < video.size(); ++i) {
      EXPECT_EQ(video[i].stream_id, 1u);
      if (i > 0) {
        EXPECT_FALSE(video[i].key_frame) << i;
        EXPECT_GT(video[i].pts, video[i - 1].pts) << i;
      }
    }
  }

  // A key frame on request.
  ASSERT_TRUE(viewer->send(M::RequestKeyframe{1}));
  handled_so_far(*viewer);
  capture->push_picture(640, 360);
  ASSERT_TRUE(viewer->wait_video(kPictures + 1));
  EXPECT_TRUE(viewer->video().back().key_frame);
  EXPECT_TRUE(encoder->encoded().back().key_frame_wanted);

  // Shift and a key with nothing held here: the alignment, then the key.
  ASSERT_TRUE(viewer->send(M::Input{1, E::Key{4, true, false, {Modifiers::Shift}}}));
  ASSERT_TRUE(host.platform->wait_for_calls("inject_input", 2));
  EXPECT_EQ(injected_since(*host.platform, 0), (std::vector<InputEvent>{E::FlagsChanged{225, {Modifiers::Shift}},
                                                                        E::Key{4, true, false, {Modifiers::Shift}}}));
  // A refusal reaches the viewer.
  host.platform->set_input_refusal(InputRefusal::covered);
  ASSERT_TRUE(viewer->send(M::Input{1, E::MouseDown{MouseButton::Right, {3, 4}, 1, {}}}));
  EXPECT_EQ(viewer->wait_for<M::InputRefused>(), (M::InputRefused{1, InputRefusal::covered}));
  host.platform->set_input_refusal(std::nullopt);

  // Clipboard text to the host, and the host's next copy back soon after input.
  ClipboardPayload to_host;
  to_host.text = "from the viewer";
  ASSERT_TRUE(viewer->send(M::Clipboard{to_host}));
  ASSERT_TRUE(host.platform->wait_for_calls("write_clipboard", 1));
  EXPECT_EQ(host.platform->written_clipboards(), std::vector<ClipboardPayload>{to_host});
  ASSERT_TRUE(viewer->send(M::Input{1, E::MouseMove{{5, 6}, {}}}));
  handled_so_far(*viewer);
  ClipboardPayload from_host;
  from_host.text = "copied on the host";
  host.platform->host_copies(from_host);
  const auto back = viewer->wait_for<M::Clipboard>();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->payload, from_host);

  // An offer into Downloads whose name tries to climb out of it.
  const Bytes evil = pattern(200'000, 7);
  const std::int64_t evil_size = static_cast<std::int64_t>(evil.size());
  ASSERT_TRUE(viewer->send(M::FileOffer{FileOffer{{{"..\\..\\evil.txt", evil_size}}, FileDestination::downloads}}));
  ASSERT_EQ(offer_answer(*viewer), ControlMessage(M::FileAccepted{}));
  ASSERT_EQ(send_file(*viewer, evil), ControlMessage(M::FileSaved{"evil 2.txt"}));
  EXPECT_EQ(read_bytes(folders.downloads / "evil.txt"), (Bytes{'m', 'i', 'n', 'e'}));
  EXPECT_EQ(read_bytes(folders.downloads / "evil 2.txt"), evil);
  {
    const auto marks = host.platform->calls("mark_downloaded");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(fs::path(marks[0].arguments).parent_path(), folders.downloads);
  }

  // The same as a paste: into a fresh folder of its own, then the clipboard.
  ASSERT_TRUE(viewer->send(M::FileOffer{FileOffer{{{"..\\..\\evil.txt", evil_size}}, FileDestination::clipboard}}));
  ASSERT_EQ(offer_answer(*viewer), ControlMessage(M::FileAccepted{}));
  ASSERT_EQ(send_file(*viewer, evil), ControlMessage(M::FileSaved{"evil.txt"}));
  {
    const auto pasted = host.platform->pasted_files();
    ASSERT_EQ(pasted.size(), 1u);
    ASSERT_EQ(pasted[0].size(), 1u);
    EXPECT_EQ(pasted[0][0].parent_path().parent_path(), folders.pasted);
    EXPECT_EQ(pasted[0][0].filename(), "evil.txt");
    EXPECT_EQ(read_bytes(pasted[0][0]), evil);
    const auto marks = host.platform->calls("mark_downloaded");
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(fs::path(marks[1].arguments).parent_path(), pasted[0][0].parent_path());
  }
  EXPECT_EQ(read_bytes(folders.downloads / "evil.txt"), (Bytes{'m', 'i', 'n', 'e'}));

  // A file copied here goes to the viewer as an offer, soon after its input.
  ASSERT_TRUE(viewer->send(M::Input{1, E::MouseMove{{7, 8}, {}}}));
  handled_so_far(*viewer);
  host.platform->host_copies_files({report});
  const auto copied = viewer->wait_for<M::ClipboardFiles>();
  ASSERT_TRUE(copied.has_value());
  const FileOffer report_offer{{{"report.bin", static_cast<std::int64_t>(report_bytes.size())}},
                               FileDestination::clipboard};
  EXPECT_EQ(copied->offer, report_offer);
  EXPECT_EQ(copied->token.size(), 32u);

  // Fetched by a second session of the viewer, which confirms it.
  connected = TestViewer::connect(host.address(), testing::kSecondViewer);
  ASSERT_TRUE(connected.has_value()) << connected.error().message();
  std::unique_ptr<TestViewer> other = std::move(*connected);
  ASSERT_TRUE(reported(host.recorder, [](const HostActivity& a) {
    const auto* c = a.get_if<HostActivity::Connected>();
    return c && c->name == "Other";
  }));
  ASSERT_TRUE(other->send(M::FetchFiles{copied->token}));
  const auto fetched = other->wait_for<M::FileOffer>();
  ASSERT_TRUE(fetched.has_value());
  EXPECT_EQ(fetched->offer, report_offer);
  ASSERT_TRUE(other->send(M::FileAccepted{}));
  const auto end = other->wait_for<M::FileEnd>();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->sha256, sha256_text(report_bytes));
  EXPECT_EQ(sha256_text(other->file_bytes()), sha256_text(report_bytes));
  ASSERT_TRUE(other->send(M::FileSaved{"report.bin"}));
  ASSERT_TRUE(reported(host.recorder, [](const HostActivity& a) {
    const auto* files = a.get_if<HostActivity::Files>();
    return files && files->direction == TransferDirection::sent;
  }));

  // A drag leaving the stream with the left button held gives a token for
  // what was dragged.
  ASSERT_TRUE(viewer->send(M::Input{1, E::MouseDown{MouseButton::Left, {30, 40}, 1, {}}}));
  host.platform->set_drag(CaughtDrag{CaughtDrag::Files{{report}}});
  ASSERT_TRUE(viewer->send(M::DragExited{1}));
  const auto dragged = viewer->wait_for<M::DragAnswer>();
  ASSERT_TRUE(dragged.has_value());
  const auto* drag_files = dragged->answer.get_if<DragAnswer::Files>();
  ASSERT_NE(drag_files, nullptr);
  EXPECT_EQ(drag_files->offer, report_offer);
  EXPECT_EQ(drag_files->token.size(), 32u);
  EXPECT_NE(drag_files->token, copied->token);
  EXPECT_EQ(host.server->shared()->offers.take(drag_files->token), std::vector<fs::path>{report});

  // The lock: the stream ends here without a word to the viewer but the lock,
  // the dragged button stays where the drag left it, nothing the viewer sends
  // is pressed, and files are refused.
  const std::size_t before_lock = host.platform->injected().size();
  host.platform->set_locked(true);
  EXPECT_EQ(viewer->wait_for<M::HostLock>(), M::HostLock{true});
  EXPECT_EQ(other->wait_for<M::HostLock>(), M::HostLock{true});
  ASSERT_TRUE(host.platform->wait_for_calls("capture_ended", 1));
  for (const auto& event : injected_since(*host.platform, before_lock)) {
    const auto* up = event.get_if<E::MouseUp>();
    EXPECT_FALSE(up && up->button == MouseButton::Left);
  }
  const std::size_t locked_at = host.platform->injected().size();
  ASSERT_TRUE(viewer->send(M::Input{1, E::Key{5, true, false, {}}}));
  ASSERT_TRUE(viewer->send(M::FileOffer{FileOffer{{{"later.txt", 3}}, FileDestination::downloads}}));
  EXPECT_EQ(offer_answer(*viewer), ControlMessage(M::FileRefused{"Desk is locked."}));
  EXPECT_EQ(host.platform->injected().size(), locked_at);
  for (const auto& message : viewer->received()) EXPECT_FALSE(message.is<M::StreamEnded>());
  // The unlock.
  host.platform->set_locked(false);
  EXPECT_EQ(viewer->wait_for<M::HostLock>(), M::HostLock{false});
  EXPECT_EQ(other->wait_for<M::HostLock>(), M::HostLock{false});

  // The end of sharing: every viewer hears it once.
  host.server.reset();
  for (TestViewer* v : {viewer.get(), other.get()}) {
    ASSERT_TRUE(v->wait_closed());
    std::vector<ControlMessage> byes;
    for (const auto& message : v->received()) {
      if (message.is<M::Bye>()) byes.push_back(message);
    }
    EXPECT_EQ(byes, std::vector<ControlMessage>{M::Bye{"Sharing stopped."}});
  }

  // What the app was told, in order. The two sessions end side by side, so
  // their last lines may come either way round.
  std::vector<std::string> lines;
  for (const auto& activity : host.recorder.activities()) {
    if (auto line = activity.text()) lines.push_back(*line);
  }
  ASSERT_GE(lines.size(), 2u);
  std::sort(lines.end() - 2, lines.end());
  const std::vector<std::string> expected{
      "Viewer connected (windows)",
      "Stream 1 opened",
      "Stream 1: input refused (Covered)",
      "Clipboard received: text",
      "Clipboard sent: text",
      "Received 1 file (200 KB)",
      "Received 1 file (200 KB)",
      "Clipboard sent: files",
      "Other connected (windows)",
      "Sent 1 file (300 KB)",
      "Stream 1 ended: This computer locked.",
      "Other left",
      "Viewer left",
  };
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace pavrel::whole_host_test
