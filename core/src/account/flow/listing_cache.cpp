#include "pavrel/core/account/flow/listing_cache.hpp"

namespace pavrel {

std::optional<std::vector<Seen>> fresh_listing(const std::optional<ListingCache>& cache, Clock::Instant now) {
  if (!cache || now < cache->fetched) return std::nullopt;
  const auto elapsed = std::chrono::floor<std::chrono::seconds>(now - cache->fetched);
  if (elapsed >= kListingLifetime) return std::nullopt;
  return cache->seen;
}

}  // namespace pavrel
