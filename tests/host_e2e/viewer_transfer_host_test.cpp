// The viewer's own sending code against the real host server over
// 127.0.0.1: dropped files land in Downloads byte for byte, a paste ends on
// the host's clipboard, and a refusal reaches the viewer in the host's own
// words. (Bringing a copied host file this way is in host_fetch_test.)

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/transfer/send_files.hpp"
#include "pavrel/testing/harness_dial.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::viewer_transfer_host_test {
namespace {

namespace fs = std::filesystem;
using testing::HostHarness;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + 17);
  return bytes;
}

fs::path write_file(const fs::path& path, const std::string& contents) {
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// A host with its file folders in a temporary folder, and the viewer's
// files beside them.
struct Fixture {
  Fixture() {
    fs::create_directories(folders.downloads);
    fs::create_directories(mine);
    host.platform->set_file_folders(folders);
  }

  // The host's name and key are checked on the transfer session as the link
  // would: this is the computer the link talked to.
  [[nodiscard]] DialInfo dial() const {
    DialInfo dial = testing::harness_viewer_dial(host.address());
    dial.host_key = testing::identity(testing::kHostComputer).noise_public_key();
    return dial;
  }

  TransferResult send(std::span<const fs::path> paths, FileDestination destination) {
    TransferProgress progress;
    progress.progress = [this](std::uint64_t done, std::uint64_t total) {
      std::lock_guard held(mutex);
      calls.emplace_back(done, total);
    };
    return send_files(dial(), paths, destination, progress);
  }

  [[nodiscard]] std::uint64_t promised() const { return *host.server->shared()->promised.lock(); }

  [[nodiscard]] bool reported(const HostActivity& wanted) const {
    const auto all = host.recorder.activities();
    return std::find(all.begin(), all.end(), wanted) != all.end();
  }

  testing::TempFolder temp;
  FileFolders folders{temp.path() / "Downloads", temp.path() / "Pasted", temp.path() / "Offered"};
  fs::path mine = temp.path() / "mine";
  HostHarness host;
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
};

std::string failure_text(const TransferResult& result) {
  if (const auto* failed = result.get_if<TransferResult::Failed>()) return failed->text;
  return result.is<TransferResult::Stopped>() ? "stopped" : "done";
}

TEST(ViewerTransferHost, DroppedFilesLandInDownloadsByteForByte) {
  Fixture f;
  f.host.start();
  // One byte over a chunk, so the last chunk holds a single byte; the empty
  // file sends no data at all, only its end.
  const std::string big = pattern(262'145);
  const std::vector<fs::path> paths = {write_file(f.mine / "big.bin", big), write_file(f.mine / "empty.txt", "")};

  const TransferResult result = f.send(paths, FileDestination::downloads);
  ASSERT_TRUE(result.is<TransferResult::Done>()) << failure_text(result);
  EXPECT_EQ(result.get_if<TransferResult::Done>()->names, (std::vector<std::string>{"big.bin", "empty.txt"}));
  EXPECT_EQ(read_all(f.folders.downloads / "big.bin"), big);
  ASSERT_TRUE(fs::is_regular_file(f.folders.downloads / "empty.txt"));
  EXPECT_EQ(fs::file_size(f.folders.downloads / "empty.txt"), 0u);
  {
    std::lock_guard held(f.mutex);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> steps = {{262'144, 262'145}, {262'145, 262'145}};
    EXPECT_EQ(f.calls, steps);
  }
  // The host reports and gives its promise back before its last answer.
  EXPECT_TRUE(f.reported(HostActivity::Files{TransferDirection::received, 2, 262'145, std::nullopt}));
  EXPECT_EQ(f.promised(), 0u);
  EXPECT_EQ(f.host.platform->calls("mark_downloaded").size(), 2u);
}

TEST(ViewerTransferHost, APastedFileEndsOnTheHostsClipboard) {
  Fixture f;
  f.host.start();
  const std::string contents = pattern(70'000);
  const std::vector<fs::path> paths = {write_file(f.mine / "notes.txt", contents)};

  const TransferResult result = f.send(paths, FileDestination::clipboard);
  ASSERT_TRUE(result.is<TransferResult::Done>()) << failure_text(result);
  EXPECT_EQ(result.get_if<TransferResult::Done>()->names, std::vector<std::string>{"notes.txt"});
  const auto pasted = f.host.platform->pasted_files();
  ASSERT_EQ(pasted.size(), 1u);
  ASSERT_EQ(pasted[0].size(), 1u);
  EXPECT_EQ(pasted[0][0].parent_path().parent_path(), f.folders.pasted);
  EXPECT_EQ(pasted[0][0].filename(), "notes.txt");
  EXPECT_EQ(read_all(pasted[0][0]), contents);
  EXPECT_TRUE(fs::is_empty(f.folders.downloads));
  EXPECT_EQ(f.promised(), 0u);
}

TEST(ViewerTransferHost, ARefusalReachesTheViewerInTheHostsWords) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    FileDestination destination;
    std::string text;
  };
  const std::vector<Case> cases = {
      // The lock is announced first on the same session; the refusal still
      // ends the send.
      {"locked", [](Fixture& f) { f.host.platform->set_locked(true); }, FileDestination::downloads,
       "Desk is locked."},
      {"too little space", [](Fixture& f) { f.host.platform->set_free_space(kKeptFreeBytes + 262'144); },
       FileDestination::downloads, "There isn't enough space on Desk."},
      {"a paste without space", [](Fixture& f) { f.host.platform->set_free_space(kKeptFreeBytes); },
       FileDestination::clipboard, "There isn't enough space on Desk."},
      {"no file folders", [](Fixture& f) { f.host.platform->set_file_folders(std::nullopt); },
       FileDestination::downloads, "Desk doesn't take files."},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.setup(f);
    f.host.start();
    const std::vector<fs::path> paths = {write_file(f.mine / "big.bin", pattern(262'145))};
    const TransferResult result = f.send(paths, c.destination);
    EXPECT_EQ(result, TransferResult(TransferResult::Failed{c.text})) << c.name << ": " << failure_text(result);
    EXPECT_TRUE(fs::is_empty(f.folders.downloads)) << c.name;
    EXPECT_TRUE(f.host.platform->pasted_files().empty()) << c.name;
    EXPECT_EQ(f.promised(), 0u) << c.name;
    std::lock_guard held(f.mutex);
    EXPECT_TRUE(f.calls.empty()) << c.name << ": nothing is sent after a refusal";
  }
}

TEST(ViewerTransferHost, AHostLockedDuringTheSendFailsItAndKeepsNothing) {
  Fixture f;
  // The host locks between accepting the offer and the first chunk: the
  // space question is the last thing it asks before accepting.
  f.host.platform->set_on_call([platform = f.host.platform.get()](std::string_view operation) {
    if (operation == "free_space") platform->set_locked(true);
  });
  f.host.start();
  const std::vector<fs::path> paths = {write_file(f.mine / "big.bin", pattern(262'145))};

  const TransferResult result = f.send(paths, FileDestination::downloads);
  EXPECT_EQ(result, TransferResult(TransferResult::Failed{"Desk was locked."})) << failure_text(result);
  EXPECT_TRUE(fs::is_empty(f.folders.downloads)) << "the partial file is gone";
  EXPECT_EQ(f.promised(), 0u);
  EXPECT_TRUE(f.reported(HostActivity::Files{TransferDirection::received, 0, 0, std::string("Desk was locked.")}));
}

}  // namespace
}  // namespace pavrel::viewer_transfer_host_test
