// A peer's frame that the system has no memory for fails that one
// connection with our words, and everything else runs on: the host's
// reader and its wait for a viewer's hello, the viewer's link and the
// viewer's bring of copied files, each over real TCP on 127.0.0.1, with the
// memory for a peer's buffer bounded as a system short of it would bound it,
// or every allocation of this program past a size refused.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <variant>

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/host/files/file_sender.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"
#include "pavrel/testing/fake_viewer_platform.hpp"
#include "pavrel/testing/harness_dial.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/identity.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/peer_buffer_bound.hpp"
#include "pavrel/testing/scripted_host.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace {
// Every allocation of this program larger than this is refused, as a system
// with no room for it in one piece would refuse it.
std::atomic<std::size_t> refused_above{static_cast<std::size_t>(-1)};
}  // namespace

void* operator new(std::size_t size) {
  if (size > refused_above.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pavrel::peer_memory_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HostHarness;
using testing::PeerBufferBound;
using testing::TestViewer;
using M = ControlMessage;

// Below one frame of the rows, above everything else they exchange.
constexpr std::size_t kBound = 256 * 1024;

ClipboardPayload text_of(std::size_t size) { return ClipboardPayload{std::string(size, 'x'), {}, {}, {}}; }

// A viewer's frame larger than the host can hold ends that viewer's
// session with our words in its goodbye; the host lets the next viewer in
// and serves it.
TEST(PeerMemory, AViewersFrameWithoutMemoryEndsItsSessionAndTheHostServesOn) {
  HostHarness host;
  host.start();
  PeerBufferBound bound(kBound);
  auto viewer = TestViewer::connect(host.address());
  ASSERT_TRUE(viewer.has_value()) << viewer.error().message();
  ASSERT_TRUE((*viewer)->send(M::Clipboard{text_of(2 * kBound)}));
  EXPECT_EQ((*viewer)->wait_for<M::Bye>(), (M::Bye{kOutOfMemoryText}));
  EXPECT_TRUE((*viewer)->wait_closed());

  auto other = TestViewer::connect(host.address(), testing::kSecondViewer);
  ASSERT_TRUE(other.has_value()) << other.error().message();
  ASSERT_TRUE((*other)->send(M::ListWindows{}));
  EXPECT_TRUE((*other)->wait_for<M::WindowList>().has_value());
  EXPECT_TRUE(host.platform->written_clipboards().empty());
}

// While this lives, every allocation of the program past `bytes` is
// refused.
class LargeAllocationsRefused {
 public:
  explicit LargeAllocationsRefused(std::size_t bytes) { refused_above.store(bytes); }
  ~LargeAllocationsRefused() { refused_above.store(static_cast<std::size_t>(-1)); }
  LargeAllocationsRefused(const LargeAllocationsRefused&) = delete;
  LargeAllocationsRefused& operator=(const LargeAllocationsRefused&) = delete;
};

// A viewer's hello that the system has no memory to decode (its list of
// names takes more room in one piece than the system has) ends that
// connection, reported with our words; the host lets the next viewer in.
TEST(PeerMemory, AHelloWithoutMemoryToDecodeEndsItsConnectionAndTheHostServesOn) {
  HostHarness host;
  host.start();
  // A hundred thousand empty names: 300 KB of text, 3 MB of list once
  // decoded.
  const Bytes hello = control_frame(
      M::Hello{Hello{kProtocolVersion, "Viewer", "Viewer-id", Platform::windows, std::vector<std::string>(100'000)}});
  auto account = testing::handle_for(testing::identity(testing::kFirstViewer), testing::harness_log());
  auto stream = connect_peer(host.address(), *account, testing::kPatience);
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  ASSERT_TRUE(stream->set_read_timeout(testing::kPatience).has_value());
  {
    const LargeAllocationsRefused refused(1024 * 1024);
    ASSERT_TRUE(stream->write(hello).has_value());
    Bytes buffer;
    EXPECT_FALSE(read_frame(*stream, buffer).has_value()) << "the host ends the connection without a word";
  }
  ASSERT_TRUE(host.recorder.wait_for(1));
  EXPECT_EQ(host.recorder.activities().front(), HostActivity(HostActivity::ConnectionFailed{kOutOfMemoryText}));

  auto other = TestViewer::connect(host.address(), testing::kSecondViewer);
  ASSERT_TRUE(other.has_value()) << other.error().message();
  ASSERT_TRUE((*other)->send(M::ListWindows{}));
  EXPECT_TRUE((*other)->wait_for<M::WindowList>().has_value());
}

// A host's frame larger than the viewer's link can hold fails that
// session with our words; the link dials again, as after any failed
// attempt, and its next session runs.
TEST(PeerMemory, AHostsFrameWithoutMemoryFailsTheLinksSessionAndItDialsAgain) {
  constexpr std::uint8_t kViewer = 1;
  constexpr std::uint8_t kHost = 2;
  const AccountLog log = testing::LogBuilder(testing::identity(kViewer), "account").add(testing::identity(kHost)).log();
  testing::ScriptedHost host(kHost, log);
  auto clock = std::make_shared<ManualClock>();
  // The link's wait before it dials again: where it has taken in its failure.
  auto [waits, waited] = make_channel<std::monostate>();
  LinkConfig config = LinkConfig::create();
  config.peer_options.name = "Viewer";
  config.first_delay = 10ms;
  config.platform = std::make_shared<testing::FakeViewerPlatform>();
  config.clock = clock;
  config.sleep = [clock, waits = waits](std::chrono::nanoseconds d) {
    (void)waits.send(std::monostate{});
    clock->advance(d);
  };
  PeerBufferBound bound(kBound);
  auto link = ViewerLink::start(host.address(), testing::handle_for(testing::identity(kViewer), log), std::move(config));
  {
    auto first = host.accept();
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->next_message(), ControlMessage(M::ListWindows{}));
    RemoteWindow large;
    large.id = 7;
    large.title = std::string(2 * kBound, 't');
    ASSERT_TRUE(first->send(M::WindowList{{large}}));
    ASSERT_TRUE(waited.recv_until(std::chrono::steady_clock::now() + 1min).has_value());
    EXPECT_EQ(link->snapshot().status, LinkStatus(LinkStatus::Failed{kOutOfMemoryText}));
    EXPECT_FALSE(first->next_message().has_value()) << "the failed session was closed";
  }
  auto second = host.accept();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->next_message(), ControlMessage(M::ListWindows{}));
  EXPECT_TRUE(link->snapshot().status.is<LinkStatus::Connected>());
  link->stop();
  link->close();
}

// A bring of copied files whose frame the viewer cannot hold fails with our
// words and keeps nothing; the host serves the next bring.
TEST(PeerMemory, ABringWhoseFrameHasNoMemoryFailsWithOurWords) {
  testing::TempFolder temp;
  const fs::path copied = temp.path() / "report.bin";
  std::ofstream(copied, std::ios::binary) << std::string(4 * kBound, 'r');
  HostHarness host;
  host.start();
  const DialInfo dial = testing::harness_viewer_dial(host.address());
  const MarkDownloaded mark = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
  {
    // Below one chunk of the file's bytes.
    PeerBufferBound bound(kFileChunkSize / 2);
    auto offer = host.server->shared()->offers.add({copied}, *host.platform);
    ASSERT_TRUE(offer.has_value());
    const TransferResult brought =
        bring_offered_files(dial, offer->token, temp.path() / "in", kBringLimit, mark, TransferProgress{});
    EXPECT_EQ(brought, TransferResult(TransferResult::Failed{kOutOfMemoryText}));
    EXPECT_TRUE(fs::is_empty(temp.path() / "in")) << "nothing is kept";
  }
  auto again = host.server->shared()->offers.add({copied}, *host.platform);
  ASSERT_TRUE(again.has_value());
  const TransferResult brought =
      bring_offered_files(dial, again->token, temp.path() / "again", kBringLimit, mark, TransferProgress{});
  EXPECT_TRUE(brought.is<TransferResult::Done>());
}

}  // namespace
}  // namespace pavrel::peer_memory_test
