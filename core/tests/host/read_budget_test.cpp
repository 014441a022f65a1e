#include "pavrel/core/host/read_budget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "pavrel/testing/patience.hpp"

namespace pavrel::read_budget_test {
namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

// One reader's take of n on a thread of its own. On every way out of the row
// the budget is closed, which lets a waiting reader on, and the reader is
// joined.
class Reader {
 public:
  Reader(ReadBudget& budget, std::uint64_t n) : budget_(budget), thread_([this, n] {
    budget_.take(n);
    passed_ = true;
  }) {}
  ~Reader() {
    budget_.close();
    thread_.join();
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Once the reader waits in the budget; a failure once its take returned
  // instead, or the patience ran out.
  ::testing::AssertionResult held_back() {
    auto seen = testing::eventually([&] { return passed_ || budget_.waiting() == 1; },
                                    "the reader to wait in the budget or pass it");
    if (!seen) return seen;
    if (passed_) return ::testing::AssertionFailure() << "the reader's take returned without waiting";
    return ::testing::AssertionSuccess();
  }
  // Once the reader's take has returned.
  ::testing::AssertionResult passes() {
    return testing::eventually([&] { return passed_.load(); }, "the reader's take to return");
  }

 private:
  ReadBudget& budget_;
  std::atomic<bool> passed_ = false;
  std::thread thread_;
};

// Whether a take of n passes at once with `queued` inputs of `each` bytes
// already counted; one that waits takes nothing while it waits, and passes
// once they are given back.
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
    const Held before{c.queued, c.queued * c.each};
    Reader reader(budget, c.n);
    if (!c.passes) {
      ASSERT_TRUE(reader.held_back());
      EXPECT_EQ(budget.queued(), before) << "taken while the reader waited";
      // Only giving back what is queued lets the reader on.
      for (std::size_t i = 0; i < c.queued; ++i) budget.give_back(c.each);
      ASSERT_TRUE(reader.passes());
      EXPECT_EQ(budget.waiting(), 0u);
      EXPECT_EQ(budget.queued(), (Held{1, c.n}));
    } else {
      ASSERT_TRUE(reader.passes());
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
  {
    Reader third(budget, 0);
    ASSERT_TRUE(third.held_back());
    EXPECT_EQ(budget.queued(), (Held{2, 10})) << "taken while the reader waited";
    budget.give_back(4);
    ASSERT_TRUE(third.passes());
  }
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
  {
    Reader reader(budget, 6 * kMiB);
    ASSERT_TRUE(reader.held_back());
    budget.close();
    ASSERT_TRUE(reader.passes());
  }
  EXPECT_EQ(budget.waiting(), 0u);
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
