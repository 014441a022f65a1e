#include "pavrel/base/guarded.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>


namespace pavrel {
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


}  // namespace
}  // namespace pavrel
