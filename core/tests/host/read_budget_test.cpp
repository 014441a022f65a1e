#include "pavrel/core/host/read_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace pavrel::read_budget_test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// Whether a take of n passes at once with `queued` inputs of `each` bytes
// already counted; one that waits passes once they are given back.
TEST(ReadBudget, PassesWhileTheLimitHoldsOrNothingIsQueued) {
  struct Case {
    std::size_t queued;
    std::uint64_t each;
    std::uint64_t n;
    bool passes;
  };
  constexpr std::size_t kMessages = kReadBudgetMessages;
  const Case cases[] = {
      {0, 0, 6 * kMiB, true},  // one frame over the limit passes an empty queue
      {0, 0, kReadBudgetLimit, true},
      {1, 1, kReadBudgetLimit - 1, true},
      {1, 1, kReadBudgetLimit, false},
      {1, 6 * kMiB, 1, false},
      {1, 3 * kMiB, kMiB, true},
      {kMessages - 1, 0, 0, true},  // the last message the count lets in
      {kMessages, 0, 0, false},     // however small the next one is
      {kMessages - 1, 1, kReadBudgetLimit - (kMessages - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.queued << " of " << c.each << " + " << c.n);
    ReadBudget budget;
    for (std::size_t i = 0; i < c.queued; ++i) budget.take(c.each);
    std::atomic<bool> passed = false;
    std::thread reader([&] {
      budget.take(c.n);
      passed = true;
    });
    if (!c.passes) {
      // Only giving back what is queued lets the reader on.
      EXPECT_FALSE(passed.load());
      for (std::size_t i = 0; i < c.queued; ++i) budget.give_back(c.each);
      reader.join();
      EXPECT_EQ(budget.queued(), (Held{1, c.n}));
    } else {
      reader.join();
      EXPECT_EQ(budget.queued(), (Held{c.queued + 1, c.queued * c.each + c.n}));
    }
  }
}

// A budget of the caller's: two inputs or 10 bytes; the most it held stays
// once they are given back.
TEST(ReadBudget, KeepsItsLimitAndTheMostItHeld) {
  ReadBudget budget(Held{2, 10});
  budget.take(4);
  budget.take(6);
  std::thread reader([&] { budget.take(0); });  // a third waits
  budget.give_back(4);
  reader.join();
  EXPECT_EQ(budget.queued(), (Held{2, 6}));
  budget.give_back(6);
  budget.give_back(0);
  EXPECT_EQ(budget.queued(), (Held{0, 0}));
  EXPECT_EQ(budget.most(), (Held{2, 10}));
}

// A closed budget lets a waiting reader on and counts nothing more; giving
// back stops at zero.
TEST(ReadBudget, ClosingLetsAWaitingReaderOnAndGivingBackStopsAtZero) {
  ReadBudget budget;
  budget.take(6 * kMiB);
  std::thread reader([&] { budget.take(6 * kMiB); });
  budget.close();
  reader.join();
  budget.take(kMiB);  // closed: never waits again
  budget.take(kReadBudgetLimit);
  EXPECT_EQ(budget.queued(), (Held{1, 6 * kMiB}));
  EXPECT_EQ(budget.most(), (Held{1, 6 * kMiB}));
  budget.give_back(20 * kMiB);
  budget.give_back(0);
  EXPECT_EQ(budget.queued(), (Held{0, 0}));
}

}  // namespace
}  // namespace pavrel::read_budget_test
