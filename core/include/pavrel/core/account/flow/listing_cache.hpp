#pragma once
// The last list of computers fetched from the service, kept so that the app
// can still show when each computer was last seen and where it can be
// reached through a service outage of up to kListingLifetime.

#include <chrono>
#include <optional>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/account/service/service_records.hpp"

namespace pavrel {

inline constexpr std::chrono::seconds kListingLifetime{900};

struct ListingCache {
  std::vector<Seen> seen;
  Clock::Instant fetched{};
};

// A copy of the cached list while fewer than kListingLifetime whole seconds
// have passed since it was fetched; none otherwise.
std::optional<std::vector<Seen>> fresh_listing(const std::optional<ListingCache>& cache, Clock::Instant now);

}  // namespace pavrel
