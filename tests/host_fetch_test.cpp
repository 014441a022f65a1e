// A file copied on the host, fetched over 127.0.0.1 by the viewer's own
// fetching code from a real host server: the offer, the chunks, the hash,
// the viewer's confirmation and the host's report; the token serves once.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"
#include "pavrel/testing/harness_dial.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::host_fetch_test {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostFetch, AViewerBringsACopiedHostFileOverLoopback) {
  testing::TempFolder temp;
  const fs::path copied = temp.path() / "report.bin";
  std::string contents(262'145 * 2, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 131 + 17);
  std::ofstream(copied, std::ios::binary) << contents;

  testing::HostHarness harness;
  harness.start();
  auto offer = harness.server->shared()->offers.add({copied}, *harness.platform);
  ASSERT_TRUE(offer.has_value());

  const DialInfo dial = testing::harness_viewer_dial(harness.address());
  const MarkDownloaded mark = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
  const TransferResult brought = bring_offered_files(dial, offer->token, temp.path() / "in", kBringLimit, mark,
                                                     TransferProgress{});
  const auto* done = brought.get_if<TransferResult::Done>();
  const auto* failure = brought.get_if<TransferResult::Failed>();
  ASSERT_NE(done, nullptr) << (failure ? failure->text : "stopped");
  ASSERT_EQ(done->paths.size(), 1u);
  EXPECT_EQ(read_all(done->paths.front()), contents);
  // The report follows the viewer's confirmation, after the connection's own.
  std::optional<HostActivity::Files> report;
  for (std::size_t n = 1; !report && harness.recorder.wait_for(n); ++n) {
    const HostActivity activity = harness.recorder.activities()[n - 1];
    if (const auto* files = activity.get_if<HostActivity::Files>()) report = *files;
  }
  EXPECT_EQ(report, (HostActivity::Files{TransferDirection::sent, 1, contents.size(), std::nullopt}));

  const TransferResult again = bring_offered_files(dial, offer->token, temp.path() / "again", kBringLimit, mark,
                                                   TransferProgress{});
  const auto* failed = again.get_if<TransferResult::Failed>();
  ASSERT_NE(failed, nullptr);
  EXPECT_NE(failed->text.find("Those files are no longer on offer. Copy them again."), std::string::npos)
      << failed->text;
}

}  // namespace
}  // namespace pavrel::host_fetch_test
