// This computer's clipboard on its way to the viewer: the watcher's pass
// over a scripted clipboard, and the session loop's tick that decides
// whether a change goes at all (soon enough after the viewer's input, not
// this computer's own write, not while locked).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/clipboard_watcher.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::host_clipboard_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using A = HostActivity;
using M = ControlMessage;

std::optional<ControlMessage> decode_item(WriterItem item) {
  const Bytes* frame_item = frame_of(item);
  if (frame_item == nullptr) return std::nullopt;
  Bytes bytes = *frame_item;
  auto frame = decode_frame(bytes);
  if (!frame || !std::holds_alternative<Frame>(*frame)) return std::nullopt;
  auto message = decode_control_message(std::get<Frame>(*frame).payload);
  if (!message) return std::nullopt;
  return std::move(*message);
}

std::vector<ControlMessage> drain(WriterReceiver& queue) {
  std::vector<ControlMessage> messages;
  while (auto item = queue.try_recv()) {
    if (auto message = decode_item(std::move(*item))) messages.push_back(std::move(*message));
  }
  return messages;
}

ClipboardPayload text_payload(std::string text) {
  ClipboardPayload payload;
  payload.text = std::move(text);
  return payload;
}

TEST(ClipboardWatcher, SamePathsComparesComponents) {
  struct Case {
    std::vector<fs::path> a;
    std::vector<fs::path> b;
    bool same;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{"/a/b.txt"}, {"/a/b.txt"}, true},
      {{"/a//b.txt"}, {"/a/./b.txt"}, true},
      {{"/a/b/"}, {"/a/b"}, true},
      {{"/a/B.txt"}, {"/a/b.txt"}, false},
      {{"/a/x/../b.txt"}, {"/a/b.txt"}, false},
      {{"a/b.txt"}, {"/a/b.txt"}, false},
      {{"/a", "/b"}, {"/b", "/a"}, false},
      {{"/a", "/b"}, {"/a"}, false},
      {{"/a"}, {"/a", "/a"}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_paths(c.a, c.b), c.same) << ::testing::PrintToString(c.a) << " " << ::testing::PrintToString(c.b);
  }
}

TEST(ClipboardWatcher, FormatNamesKeepTheirOrder) {
  ClipboardPayload all;
  all.png = Bytes{1};
  all.html = Bytes{1};
  all.rtf = Bytes{1};
  all.text = "t";
  EXPECT_EQ(clipboard_format_names(all), (std::vector<std::string>{"text", "rtf", "html", "png"}));
  ClipboardPayload some;
  some.png = Bytes{1};
  some.text = "t";
  EXPECT_EQ(clipboard_format_names(some), (std::vector<std::string>{"text", "png"}));
  EXPECT_TRUE(clipboard_format_names(ClipboardPayload{}).empty());
}

TEST(ClipboardWatcher, OnePassSendsWhatTheClipboardHolds) {
  ClipboardPayload text_and_png = text_payload("hi");
  text_and_png.png = Bytes{1, 2};
  struct Case {
    const char* name;
    std::function<void(testing::ScriptedPlatform&, HostShared&)> setup;
    std::vector<ControlMessage> sent;
    std::vector<HostActivity> reports;
  };
  const Case cases[] = {
      {"text and an image", [&](auto& p, auto&) { p.host_copies(text_and_png); }, {M::Clipboard{text_and_png}},
       {A::Clipboard{TransferDirection::sent, {"text", "png"}}}},
      {"nothing readable", [](auto&, auto&) {}, {}, {}},
      {"only a text over its limit", [](auto& p, auto&) { p.host_copies(text_payload(std::string(1'000'001, 'x'))); },
       {}, {}},
      {"the files this computer pasted",
       [](auto& p, HostShared& s) {
         p.host_copies_files({"/p/1/a.txt", "/p/1/b.txt"});
         *s.pasted.lock() = {"/p/1/a.txt", "/p/1/b.txt"};
       },
       {}, {}},
      {"a copied folder goes as its path",
       [](auto& p, auto&) { p.host_copies_files({"/home/u/folder"}); },
       {M::Clipboard{text_payload("/home/u/folder")}}, {A::Clipboard{TransferDirection::sent, {"text"}}}},
  };
  for (const Case& c : cases) {
    auto platform = std::make_shared<testing::ScriptedPlatform>();
    HostShared shared;
    testing::ActivityRecorder recorder;
    c.setup(*platform, shared);
    auto [writer, written] = pavrel::testing::unbounded_writer_queue();
    send_host_clipboard(*platform, writer, shared, recorder.callback());
    EXPECT_EQ(drain(written), c.sent) << c.name;
    EXPECT_EQ(recorder.activities(), c.reports) << c.name;
  }
}

// Copied files go on offer under a fresh token each time, unless they are
// the very list this computer pasted for a viewer; a folder goes as text.
TEST(ClipboardWatcher, CopiedFilesAreOfferedUnlessPastedHere) {
  testing::TempFolder temp;
  const fs::path a = temp.path() / "a.txt";
  const fs::path b = temp.path() / "b.txt";
  std::ofstream(a, std::ios::binary) << "aaa";
  std::ofstream(b, std::ios::binary) << "b";
  auto platform = std::make_shared<testing::ScriptedPlatform>();
  HostShared shared;
  testing::ActivityRecorder recorder;
  auto [writer, written] = pavrel::testing::unbounded_writer_queue();
  *shared.pasted.lock() = {a, b};

  platform->host_copies_files({a, b});
  send_host_clipboard(*platform, writer, shared, recorder.callback());
  EXPECT_TRUE(drain(written).empty());

  const FileOffer offer{{{"b.txt", 1}, {"a.txt", 3}}, FileDestination::clipboard};
  std::vector<std::string> tokens;
  for (int i = 0; i < 2; ++i) {
    platform->host_copies_files({b, a});
    send_host_clipboard(*platform, writer, shared, recorder.callback());
    const auto sent = drain(written);
    ASSERT_EQ(sent.size(), 1u);
    const auto* files = sent[0].get_if<M::ClipboardFiles>();
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->offer, offer);
    EXPECT_EQ(files->token.size(), 32u);
    tokens.push_back(files->token);
  }
  EXPECT_NE(tokens[0], tokens[1]);
  EXPECT_EQ(shared.offers.take(tokens[0]), (std::optional<std::vector<fs::path>>(std::vector<fs::path>{b, a})));

  platform->host_copies_files({temp.path()});
  send_host_clipboard(*platform, writer, shared, recorder.callback());
  EXPECT_EQ(drain(written), std::vector<ControlMessage>{M::Clipboard{text_payload(os::path_text(temp.path()))}});
  const std::vector<HostActivity> reports = {A::Clipboard{TransferDirection::sent, {"files"}},
                                             A::Clipboard{TransferDirection::sent, {"files"}},
                                             A::Clipboard{TransferDirection::sent, {"text"}}};
  EXPECT_EQ(recorder.activities(), reports);
}

// One viewer's session loop on the hand clock, with a stream of window 4
// open so that its input counts.
struct Loop {
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<testing::ScriptedPlatform> platform;
  std::shared_ptr<HostShared> shared;
  testing::ActivityRecorder recorder;
  HostOptions options;
  std::pair<WriterSender, WriterReceiver> writer = pavrel::testing::unbounded_writer_queue();
  std::pair<Sender<SessionInput>, Receiver<SessionInput>> inbox = make_channel<SessionInput>();
  std::vector<ControlMessage> seen;
  std::jthread thread;

  Loop(std::shared_ptr<ManualClock> c, std::shared_ptr<testing::ScriptedPlatform> p, std::shared_ptr<HostShared> s)
      : clock(std::move(c)), platform(std::move(p)), shared(std::move(s)) {
    options.clock = clock;
    options.activity = recorder.callback();
    thread = std::jthread([this, receiver = std::move(inbox.second)]() mutable {
      HostSession session = HostSession::create(writer.first, inbox.first, platform, options, false);
      session.set_computer_name("Desk");
      session.set_shared(shared);
      session.close(session.run(std::move(receiver)));
    });
  }
  ~Loop() {
    inbox.first.send(SessionInput::Closed{});
    thread.join();
  }
  void send(ControlMessage message) { inbox.first.send(SessionInput::Message{std::move(message)}); }
  // The next message of that kind, skipping the others (kept in `seen`).
  template <class V>
  std::optional<V> next() {
    for (;;) {
      auto item = writer.second.recv_until(std::chrono::steady_clock::now() + std::chrono::minutes(1));
      if (!item) return std::nullopt;
      auto message = decode_item(std::move(*item));
      if (!message) continue;
      seen.push_back(*message);
      if (const V* wanted = message->get_if<V>()) return *wanted;
    }
  }
  std::vector<ClipboardPayload> clipboards() {
    for (auto& m : drain(writer.second)) seen.push_back(std::move(m));
    std::vector<ClipboardPayload> found;
    for (const auto& m : seen) {
      if (const auto* c = m.get_if<M::Clipboard>()) found.push_back(c->payload);
    }
    return found;
  }
};

// Once every loop sleeps on the clock until its next tick.
::testing::AssertionResult until_asleep(const ManualClock& clock, std::size_t loops) {
  if (clock.wait_for_waiters(loops, testing::kPatience)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "gave up waiting for " << loops << " loops to sleep on the clock";
}

struct Ticking {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<testing::ScriptedPlatform> platform = std::make_shared<testing::ScriptedPlatform>(clock, "Desk");
  std::shared_ptr<HostShared> shared = std::make_shared<HostShared>();

  Ticking() {
    RemoteWindow notes;
    notes.id = 4;
    notes.title = "Notes";
    notes.frame = Rect{0, 0, 100, 100};
    platform->set_windows({notes});
    platform->enable_capture();
    platform->enable_encoder();
  }
  std::unique_ptr<Loop> open_loop(std::uint32_t stream_id) {
    auto loop = std::make_unique<Loop>(clock, platform, shared);
    loop->send(M::OpenStream{stream_id, 4, 2.0});
    EXPECT_TRUE(loop->next<M::StreamOpened>().has_value());
    return loop;
  }
  // Input for the stream, once the loop has taken it on.
  void input(Loop& loop, std::uint32_t stream_id) {
    const auto checks = platform->calls("is_locked").size();
    M::Input input;
    input.streamID = stream_id;
    loop.send(input);
    ASSERT_TRUE(platform->wait_for_calls("is_locked", checks + 1));
  }
  // Moves the clock on and waits until the ticks it causes have looked at
  // the clipboard.
  void tick(std::chrono::nanoseconds by, std::size_t loops = 1) {
    ASSERT_TRUE(until_asleep(*clock, loops));
    const auto looks = platform->calls("clipboard_sequence").size();
    clock->advance(by);
    ASSERT_TRUE(platform->wait_for_calls("clipboard_sequence", looks + loops));
    ASSERT_TRUE(until_asleep(*clock, loops));
  }
};

TEST(HostClipboardTick, AChangeGoesOnlySoonAfterTheViewersInput) {
  Ticking t;
  auto loop = t.open_loop(1);
  t.platform->host_copies(text_payload("no input yet"));
  t.tick(250ms);

  t.input(*loop, 1);
  t.platform->host_copies(text_payload("two seconds after"));
  t.tick(2s);  // exactly 2.000000000 s after the input still counts
  ASSERT_TRUE(loop->next<M::Clipboard>().has_value());

  t.platform->host_copies(text_payload("too late"));
  t.tick(250ms);

  t.input(*loop, 1);
  t.platform->set_locked(true);
  t.platform->host_copies(text_payload("while locked"));
  t.tick(250ms);
  ASSERT_TRUE(loop->next<M::HostLock>().has_value());
  t.platform->set_locked(false);
  t.tick(250ms);

  // The viewer's own clipboard written here does not come back.
  t.input(*loop, 1);
  loop->send(M::Clipboard{text_payload("from the viewer")});
  t.tick(250ms);

  // A change made here soon after input goes.
  t.platform->host_copies(text_payload("last"));
  t.tick(250ms);
  ASSERT_TRUE(loop->next<M::Clipboard>().has_value());
  EXPECT_EQ(loop->clipboards(), (std::vector<ClipboardPayload>{text_payload("two seconds after"),
                                                                 text_payload("last")}));
}

// The viewer's clipboard written for one viewer is this computer's own
// write for every other session of the server too.
TEST(HostClipboardTick, OwnWritesAreNotEchoedToAnyViewer) {
  Ticking t;
  auto first = t.open_loop(1);
  auto second = t.open_loop(2);
  t.tick(250ms, 2);
  t.input(*first, 1);
  t.input(*second, 2);
  first->send(M::Clipboard{text_payload("from the first viewer")});
  ASSERT_TRUE(t.platform->wait_for_calls("write_clipboard", 1));
  t.tick(250ms, 2);
  t.platform->host_copies(text_payload("copied here"));
  t.tick(250ms, 2);
  ASSERT_TRUE(first->next<M::Clipboard>().has_value());
  ASSERT_TRUE(second->next<M::Clipboard>().has_value());
  EXPECT_EQ(first->clipboards(), std::vector<ClipboardPayload>{text_payload("copied here")});
  EXPECT_EQ(second->clipboards(), std::vector<ClipboardPayload>{text_payload("copied here")});
}

// Files a viewer pasted here are not offered back once they are on this
// computer's clipboard.
TEST(HostClipboardTick, PastedFilesAreNotOfferedBack) {
  Ticking t;
  auto loop = t.open_loop(1);
  t.input(*loop, 1);
  // What a paste leaves: the list under "pasted", and the files on the
  // clipboard, put there by this computer (not its own write as the tick
  // sees it in another session, so the pass runs and looks at the list).
  *t.shared->pasted.lock() = {"/p/1/a.txt", "/p/1/b.txt"};
  t.platform->host_copies_files({"/p/1/a.txt", "/p/1/b.txt"});
  t.tick(250ms);
  ASSERT_TRUE(t.platform->wait_for_calls("offered_files", 1));
  t.platform->host_copies(text_payload("after"));
  t.tick(250ms);
  ASSERT_TRUE(loop->next<M::Clipboard>().has_value());
  EXPECT_EQ(loop->clipboards(), std::vector<ClipboardPayload>{text_payload("after")});
  EXPECT_EQ(loop->recorder.activities().size(), 2u);  // the stream opened, the text sent
}

// A change whose watcher the system has no thread for goes unsent; the
// next change starts the watcher, and only it goes.
TEST(HostClipboardTick, AChangeWithoutAWatcherGoesUnsentAndTheNextTriesAgain) {
  Ticking t;
  auto loop = t.open_loop(1);
  // The stream's sound and title-bar probe have started.
  ASSERT_TRUE(t.platform->wait_for_calls("capture_app_sound", 1));
  ASSERT_TRUE(t.platform->wait_for_calls("find_title_bar", 1));
  testing::ScriptedThreadStarts starts;
  starts.refuse_next();
  t.input(*loop, 1);
  t.platform->host_copies(text_payload("refused"));
  t.tick(250ms);
  EXPECT_EQ(starts.refused(), 1u);
  EXPECT_EQ(t.platform->calls("read_clipboard").size(), 0u) << "no pass read the clipboard";

  t.platform->host_copies(text_payload("next"));
  t.tick(250ms);
  ASSERT_TRUE(loop->next<M::Clipboard>().has_value());
  EXPECT_EQ(loop->clipboards(), std::vector<ClipboardPayload>{text_payload("next")});
  EXPECT_EQ(starts.starts(), 2u);
  loop.reset();
  EXPECT_TRUE(starts.wait_running(0));
}

}  // namespace
}  // namespace pavrel::host_clipboard_test
