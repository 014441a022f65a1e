// The App's own threads once it is closed: a worker or a quit asked for
// after close() (a page command still queued, a tray click) would be a
// thread no one joins, and the App's end would then abort the program.
// A quit runs once, also one the system has no thread for. The App keeps a
// sharing thread (start_thread): ThreadSanitizer runs these too.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "pavrel/app/app.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/failing_secret_store.hpp"
#include "pavrel/testing/memory_account_service.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::app_test {
namespace {

TEST(AppStateTest, OnceClosedNeitherTheWorkerNorTheQuitStartsAndTheAppEndsCleanly) {
  pavrel::testing::TempFolder temp;
  auto flow = AccountFlow::create(std::make_shared<MemoryAccountService>(),
                                  std::make_shared<pavrel::testing::FailingSecretStore>(), "Desk", "windows");
  ASSERT_TRUE(flow);
  auto made = testing::make_test_app(temp.path() / "Pavrel", *flow);
  made.app->close();

  std::atomic<bool> quit_ran = false;
  made.app->start_quit([&] { quit_ran = true; });
  made.app->start_worker();
  EXPECT_FALSE(made.app->queue_sharing("after the close"));
  // The App's end joins nothing more: a thread started above would be
  // left joinable, and its destruction would end the test here.
  made.app.reset();
  EXPECT_FALSE(quit_ran);
}

// A quit the system has no thread for runs on the thread that asked; a
// second quit while it runs there (the tray's item chosen again, a page's
// command) finds the first under way and does nothing, as does one after it.
TEST(AppStateTest, AQuitOnTheAskingThreadRunsOnceWhateverIsAskedMeanwhile) {
  pavrel::testing::TempFolder temp;
  auto flow = AccountFlow::create(std::make_shared<MemoryAccountService>(),
                                  std::make_shared<pavrel::testing::FailingSecretStore>(), "Desk", "windows");
  ASSERT_TRUE(flow);
  auto made = testing::make_test_app(temp.path() / "Pavrel", *flow);

  std::atomic<int> runs = 0;
  std::function<void()> body = [&] {
    ++runs;
    made.app->start_quit(body);
  };
  {
    pavrel::testing::ScriptedThreadStarts starts(pavrel::testing::ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    made.app->start_quit(body);
    EXPECT_EQ(starts.refused(), 1u);
    EXPECT_EQ(starts.starts(), 1u) << "the second quit asked for no thread";
  }
  made.app->start_quit(body);
  made.app->close();
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
}  // namespace pavrel::app::app_test
