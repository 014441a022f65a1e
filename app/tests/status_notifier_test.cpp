// The notifier's post through the cell: only the first shell filled counts,
// and a post after the main loop ended is dropped.

#include <gtest/gtest.h>

#include <memory>

#include "pavrel/app/shell_cell.hpp"
#include "pavrel/app/status_notifier.hpp"
#include "pavrel/testing/app/fake_shell.hpp"

namespace pavrel::app::status_notifier_test {
namespace {

TEST(StatusNotifierTest, APostAfterTheLoopEndedIsDropped) {
  auto status = std::make_shared<SharedHostStatus>("status");
  auto shell = std::make_shared<testing::FakeShell>();
  shell->end_loop();
  auto cell = std::make_shared<ShellCell>();
  cell->fill(shell);
  cell->fill(std::make_shared<testing::FakeShell>());
  EXPECT_EQ(cell->get(), shell);
  StatusNotifier(cell, status)();
  EXPECT_EQ(shell->posts(), 0u);
  EXPECT_TRUE(shell->tray_tooltips().empty());
}

}  // namespace
}  // namespace pavrel::app::status_notifier_test
