// The App's Viewing over a test App: a refresh that finds another probing
// does nothing, and signed out there is no Viewing to open a window on.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/testing/app/test_app.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::app_viewing_test {
namespace {

const Address kA{"10.0.0.5", 47900};

TEST(AppViewingTest, ARefreshThreadDoesNothingWhileAnotherProbes) {
  pavrel::testing::TempFolder folder;
  auto made = testing::make_test_app(folder.path());
  auto probing = std::make_shared<std::atomic<bool>>(true);
  refresh_viewing_thread_main({{"K", "Box", {kA}}}, "tag", {"K"}, probing, *made.app);
  EXPECT_TRUE(probing->load());

  // Alone, it probes (nothing to try here), finds no Viewing and lets go.
  probing->store(false);
  refresh_viewing_thread_main({{"K", "Box", {}}}, "tag", {"K"}, probing, *made.app);
  EXPECT_FALSE(probing->load());
  made.app->close();
}

TEST(AppViewingTest, SignedOutOpeningAWindowDoesNothing) {
  pavrel::testing::TempFolder temp;
  auto made = testing::make_test_app(temp.path() / "Pavrel");
  open_computer_window(*made.app, "key:abc", 4294967295u);
  EXPECT_FALSE(made.app->viewing.lock()->has_value());
}

}  // namespace
}  // namespace pavrel::app::app_viewing_test
