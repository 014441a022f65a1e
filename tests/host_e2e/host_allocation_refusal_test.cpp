// Memory the system refuses on a connection's own thread, in its start-up
// and in its session: that connection alone ends, every thread it started
// is joined, and the host serves on. A real server on 127.0.0.1; every
// allocation of this program goes through the operator new below, which
// refuses the one a row names on the thread that armed it, as a system short
// of memory would. The thread starts are scripted, so that a row arms the
// thread it means at a start that thread asks for.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/harness_dial.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace {
// Allocations of this thread still let through before the refused one;
// negative: none is refused.
thread_local long refuse_after = -1;
// The allocations refused so far, on any thread.
std::atomic<long> refusals{0};
}  // namespace

void* operator new(std::size_t size) {
  if (refuse_after == 0) {
    refuse_after = -1;
    refusals.fetch_add(1);
    throw std::bad_alloc();
  }
  if (refuse_after > 0) --refuse_after;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace pavrel::host_allocation_refusal_test {
namespace {

namespace fs = std::filesystem;
using testing::HostHarness;
using testing::ScriptedThreadStarts;
using testing::TestViewer;
using M = ControlMessage;

// The host's thread starts for one connection, in order: the connection's
// own thread (asked by the accept loop), its reader, its writer (both asked
// by the connection's thread).
constexpr std::size_t kWriterStart = 2;

// A connection whose writer the system gives no thread, and no memory for
// the words that would tell the viewer so: it fails with our words for the
// memory, its reader (already running) is joined, and the host serves the
// next viewer.
TEST(HostAllocationRefusal, AWriterRefusedWithoutMemoryToSaySoEndsTheConnectionAlone) {
  HostHarness host;
  host.start();
  {
    ScriptedThreadStarts starts;
    starts.refuse_next(kWriterStart);
    // The connection's first allocation after the refusal: the refusal's words.
    starts.on_look([](std::size_t look) {
      if (look == kWriterStart) refuse_after = 0;
    });
    const long before = refusals.load();
    auto refused = TestViewer::connect(host.address());
    EXPECT_FALSE(refused.has_value());
    ASSERT_TRUE(host.recorder.wait_for(1));
    EXPECT_EQ(host.recorder.activities(),
              std::vector<HostActivity>{HostActivity::ConnectionFailed{kOutOfMemoryText}});
    EXPECT_EQ(refusals.load(), before + 1);
    EXPECT_TRUE(starts.wait_running(0)) << starts.running() << " threads of the connection still run";
  }
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(viewer->send(M::ListWindows{}));
  EXPECT_TRUE(viewer->wait_for<M::WindowList>().has_value());
}

// A session that finds no memory while it sends a file the viewer fetched
// is closed all the same: its connection ends, and the rest of the file is
// never queued, where a session left unclosed had its sending go on to the
// file's end before the connection could.
TEST(HostAllocationRefusal, ASessionWithoutMemoryWhileSendingAFileStopsTheSending) {
  constexpr std::uintmax_t kSize = std::uintmax_t{128} << 20;
  testing::TempFolder temp;
  const fs::path big = temp.path() / "big.bin";
  std::ofstream(big, std::ios::binary).close();
  fs::resize_file(big, kSize);

  HostHarness host;
  host.start();
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);
  auto offer = host.server->shared()->offers.add({big}, *host.platform);
  ASSERT_TRUE(offer.has_value()) << offer.error();

  ScriptedThreadStarts starts;
  // The session's thread is the one that starts the sending; once the
  // sending runs, the start of its icon worker arms it to meet the
  // allocation after that start's own refused.
  std::atomic<std::thread::id> session_thread;
  std::atomic<bool> sending{false};
  starts.on_look([&](std::size_t look) {
    if (look == 0) {
      session_thread.store(std::this_thread::get_id());
    } else if (sending.load() && std::this_thread::get_id() == session_thread.load()) {
      refuse_after = 1;
    }
  });
  ASSERT_TRUE(viewer->send(M::FetchFiles{offer->token}));
  ASSERT_TRUE(viewer->wait_for<M::FileOffer>().has_value());
  ASSERT_TRUE(viewer->send(M::FileAccepted{}));
  sending.store(true);
  ASSERT_TRUE(viewer->send(M::ListWindows{}));
  ASSERT_TRUE(viewer->wait_for<M::WindowList>().has_value());
  const long before = refusals.load();
  // Its answer is what meets the refusal.
  ASSERT_TRUE(viewer->send(M::ListWindows{}));
  ASSERT_TRUE(viewer->wait_closed()) << "the connection went on";
  EXPECT_EQ(refusals.load(), before + 1);
  EXPECT_LT(viewer->file_bytes().size(), kSize) << "the whole file was sent";
  viewer.reset();
  EXPECT_TRUE(starts.wait_running(0)) << starts.running() << " threads of the sending still run";
  // Connected, the sending's end, and the connection's failure last, once
  // its session was closed and its threads joined.
  ASSERT_TRUE(host.recorder.wait_for(3));
  const auto activities = host.recorder.activities();
  ASSERT_EQ(activities.size(), 3u);
  const auto* files = activities[1].get_if<HostActivity::Files>();
  ASSERT_NE(files, nullptr);
  EXPECT_LT(files->bytes, kSize);
  EXPECT_TRUE(files->error.has_value()) << "the sending stopped with its reason";
  EXPECT_EQ(activities[2], HostActivity(HostActivity::ConnectionFailed{kOutOfMemoryText}));
}

}  // namespace
}  // namespace pavrel::host_allocation_refusal_test
