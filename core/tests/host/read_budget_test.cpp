#include "pavrel/core/host/read_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pavrel::read_budget_test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Whether a take of n passes at once with `queued` already counted.
TEST(ReadBudget, PassesWhileTheLimitHoldsOrNothingIsQueued) {
  struct Case {
    std::uint64_t queued;
    std::uint64_t n;
    bool passes;
  };
  const Case cases[] = {
      {0, 6 * kMiB, true},          // one frame over the limit passes an empty queue
      {0, kReadBudgetLimit, true},  //
      {1, kReadBudgetLimit - 1, true},
      {1, kReadBudgetLimit, false},
      {6 * kMiB, 1, false},
      {3 * kMiB, kMiB, true},
  };
  for (const Case& c : cases) {
    ReadBudget budget;
    if (c.queued > 0) budget.take(c.queued);
    std::atomic<bool> passed = false;
    std::thread reader([&] {
      budget.take(c.n);
      passed = true;
    });
    if (c.passes) {
      reader.join();
      EXPECT_EQ(budget.queued(), c.queued + c.n) << c.queued << " + " << c.n;
    } else {
      // Only giving back what is queued lets the reader on.
      EXPECT_FALSE(passed.load()) << c.queued << " + " << c.n;
      budget.give_back(c.queued);
      reader.join();
      EXPECT_EQ(budget.queued(), c.n);
    }
  }
}

TEST(ReadBudget, ClosingLetsAWaitingReaderOnAndGivingBackStopsAtZero) {
  ReadBudget budget;
  budget.take(6 * kMiB);
  std::thread reader([&] { budget.take(6 * kMiB); });
  budget.close();
  reader.join();
  EXPECT_EQ(budget.queued(), 12 * kMiB);
  budget.give_back(20 * kMiB);
  EXPECT_EQ(budget.queued(), 0u);
  budget.take(kMiB);  // closed: never waits again
  budget.take(kReadBudgetLimit);
}

}  // namespace
}  // namespace pavrel::read_budget_test
