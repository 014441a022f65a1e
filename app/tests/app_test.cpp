// The App's own threads once it is closed: a worker or a quit asked for
// after close() (a page command still queued, a tray click) would be a
// thread no one joins, and the App's end would then abort the program.
// The App keeps a sharing thread (start_thread): ThreadSanitizer runs these too.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "pavrel/app/app.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/failing_secret_store.hpp"
#include "pavrel/testing/memory_account_service.hpp"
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

}  // namespace
}  // namespace pavrel::app::app_test
