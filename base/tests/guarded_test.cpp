#include "pavrel/base/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>


namespace pavrel::guarded_test {
namespace {

TEST(Guarded, SerialisesAccess) {
  Guarded<int> counter{"counter", 0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10'000; ++i) ++*counter.lock();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter.with([](int& v) { return v; }), 40'000);
  EXPECT_EQ(counter.label(), "counter");
}

TEST(GuardedDeathTest, HolderFailingEndsTheProgramNamingTheLabel) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Guarded<int> value{"settings", 0};
  EXPECT_DEATH(
      {
        try {
          value.with([](int&) -> int { throw std::runtime_error("boom"); });
        } catch (...) {
        }
      },
      "settings");
}

TEST(Guarded, ExceptionOutsideTheLockIsHarmless) {
  Guarded<int> value{"status", 1};
  try {
    {
      auto held = value.lock();
      *held = 2;
    }
    throw std::runtime_error("after release");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(*value.lock(), 2);
}

TEST(Guarded, TryLockTakesOnlyAFreeLock) {
  Guarded<int> value{"opener", 1};
  {
    auto first = value.try_lock();
    ASSERT_TRUE(first.has_value());
    **first = 2;
    bool taken = true;
    std::thread other([&] { taken = value.try_lock().has_value(); });
    other.join();
    EXPECT_FALSE(taken) << "held by this thread";
  }
  auto again = value.try_lock();
  ASSERT_TRUE(again.has_value()) << "free once the first lock went";
  EXPECT_EQ(**again, 2);
}

}  // namespace
}  // namespace pavrel::guarded_test
