// Files and clipboard contents between a viewer and the real host server
// over loopback: offered files land under safe names beside what is there,
// marked as downloaded; a paste ends on the clipboard; clipboard text goes
// to the host and comes back when copied there soon after the viewer's input.

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"

#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::host_files_e2e_test {
namespace {

namespace fs = std::filesystem;
using testing::HostHarness;
using testing::TestViewer;
using A = HostActivity;
using M = ControlMessage;

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// Sends one file of an offer in frames of at most 64 KiB and waits for the
// host's word on it.
std::optional<ControlMessage> send_file(TestViewer& viewer, const Bytes& contents) {
  for (std::size_t at = 0; at < contents.size(); at += 65'536) {
    const std::size_t n = std::min<std::size_t>(65'536, contents.size() - at);
    EXPECT_TRUE(viewer.send_file_data(std::span(contents).subspan(at, n)));
  }
  viewer.send(M::FileEnd{sha256_text(contents)});
  return viewer.wait_for([](const ControlMessage& m) { return m.is<M::FileSaved>() || m.is<M::FileFailed>(); });
}

TEST(HostFilesEndToEnd, AnOfferLandsBesideWhatIsThereMarkedAsDownloaded) {
  struct Case {
    const char* name;
    FileDestination destination;
    std::string saved_as;
  };
  const Case cases[] = {
      {"into Downloads", FileDestination::downloads, "evil 2.txt"},
      {"as a paste", FileDestination::clipboard, "evil.txt"},
  };
  for (const Case& c : cases) {
    testing::TempFolder temp;
    const FileFolders folders{temp.path() / "Downloads", temp.path() / "Pasted", temp.path() / "Offered"};
    fs::create_directories(folders.downloads);
    std::ofstream(folders.downloads / "evil.txt", std::ios::binary) << "mine";
    HostHarness host;
    host.platform->set_file_folders(folders);
    host.start();
    auto viewer = testing::connect_viewer(host);
    ASSERT_NE(viewer, nullptr);

    Bytes contents(200'000);
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(viewer->send(M::FileOffer{FileOffer{
        {{"..\\..\\evil.txt", static_cast<std::int64_t>(contents.size())}}, c.destination}}));
    ASSERT_EQ(viewer->wait_for([](const ControlMessage& m) { return m.is<M::FileAccepted>() || m.is<M::FileRefused>(); }),
              ControlMessage(M::FileAccepted{}))
        << c.name;
    ASSERT_EQ(send_file(*viewer, contents), ControlMessage(M::FileSaved{c.saved_as})) << c.name;

    EXPECT_EQ(read_text(folders.downloads / "evil.txt"), "mine") << c.name;
    fs::path saved;
    if (c.destination == FileDestination::downloads) {
      saved = folders.downloads / c.saved_as;
    } else {
      const auto pasted = host.platform->pasted_files();
      ASSERT_EQ(pasted.size(), 1u) << c.name;
      ASSERT_EQ(pasted[0].size(), 1u) << c.name;
      saved = pasted[0][0];
      EXPECT_EQ(saved.parent_path().parent_path(), folders.pasted) << c.name;
      EXPECT_EQ(saved.filename(), "evil.txt") << c.name;
    }
    const std::string text = read_text(saved);
    EXPECT_TRUE(text.size() == contents.size() && std::equal(text.begin(), text.end(), contents.begin(),
                                                             [](char a, std::uint8_t b) { return std::uint8_t(a) == b; }))
        << c.name;
    // Marked once, while it still had its hidden temporary name in the target.
    const auto marks = host.platform->calls("mark_downloaded");
    ASSERT_EQ(marks.size(), 1u) << c.name;
    EXPECT_EQ(fs::path(marks[0].arguments).parent_path(), saved.parent_path()) << c.name;
    EXPECT_NE(fs::path(marks[0].arguments).filename(), saved.filename()) << c.name;
    viewer.reset();
    host.server.reset();
    const auto activities = host.recorder.activities();
    EXPECT_NE(std::find(activities.begin(), activities.end(),
                        HostActivity(A::Files{TransferDirection::received, 1, contents.size(), std::nullopt})),
              activities.end())
        << c.name;
  }
}

TEST(HostFilesEndToEnd, ClipboardTextGoesToTheHostAndComesBack) {
  // The host takes a copy for the viewer only within 2 s of the viewer's
  // input; its session ticks on this clock, so the copy is noticed at the
  // time the test says, however loaded the machine.
  auto clock = std::make_shared<ManualClock>();
  HostHarness host(clock);
  RemoteWindow notes;
  notes.id = 4;
  notes.title = "Notes";
  notes.frame = Rect{0, 0, 100, 100};
  host.platform->set_windows({notes});
  host.platform->enable_capture();
  host.platform->enable_encoder();
  host.start();
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);

  ClipboardPayload to_host;
  to_host.text = "from the viewer";
  ASSERT_TRUE(viewer->send(M::Clipboard{to_host}));
  ASSERT_TRUE(host.platform->wait_for_calls("write_clipboard", 1));
  EXPECT_EQ(host.platform->written_clipboards(), std::vector<ClipboardPayload>{to_host});

  ASSERT_TRUE(viewer->send(M::OpenStream{1, 4, 2.0}));
  ASSERT_TRUE(viewer->wait_for<M::StreamOpened>().has_value());
  const auto checks = host.platform->calls("is_locked").size();
  M::Input input;
  input.streamID = 1;
  ASSERT_TRUE(viewer->send(input));
  ASSERT_TRUE(host.platform->wait_for_calls("is_locked", checks + 1));
  ClipboardPayload from_host;
  from_host.text = "copied on the host";
  host.platform->host_copies(from_host);
  clock->advance(HostOptions{}.tick);  // the next tick notices the copy
  // The viewer's own text written there never came back; the host's copy does.
  const auto back = viewer->wait_for<M::Clipboard>();
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->payload, from_host);
}

}  // namespace
}  // namespace pavrel::host_files_e2e_test
