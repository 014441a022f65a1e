// How long the last list of computers serves through a service outage.

#include "pavrel/core/account/flow/listing_cache.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pavrel::listing_cache_test {
namespace {

TEST(ListingCache, ServesBelowNineHundredWholeSeconds) {
  using namespace std::chrono_literals;
  const Clock::Instant fetched = Clock::Instant(1000s);
  const ListingCache cache{{Seen{Key32{}, 42, {Address{"10.0.0.2", 47900}}}}, fetched};
  struct Case {
    std::chrono::nanoseconds after;
    bool served;
  };
  const std::vector<Case> cases = {
      {0s, true}, {899s, true}, {900s - 1ns, true}, {900s, false}, {901s, false}, {-1s, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after.count());
    const auto served = fresh_listing(cache, fetched + c.after);
    EXPECT_EQ(served.has_value(), c.served);
    if (served) {
      EXPECT_EQ(*served, cache.seen);
    }
  }
  EXPECT_FALSE(fresh_listing(std::nullopt, fetched).has_value());
}

}  // namespace
}  // namespace pavrel::listing_cache_test
