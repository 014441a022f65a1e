#include "pavrel/core/host/host_shared.hpp"

#include <limits>

#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel {
namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::optional<SpaceReservation> HostShared::promise(const std::shared_ptr<HostShared>& shared, std::uint64_t total,
                                                    PlatformBackend& backend, const std::filesystem::path& target) {
  auto promised = shared->promised.lock();
  const std::optional<std::uint64_t> free = backend.free_space(target);
  if (free && *free < saturating_add(saturating_add(total, *promised), kKeptFreeBytes)) return std::nullopt;
  *promised = saturating_add(*promised, total);
  promised.unlock();
  // The reservation keeps the whole of the shared state alive while it
  // points at its total.
  return SpaceReservation(std::shared_ptr<PromisedBytes>(shared, &shared->promised), total);
}

}  // namespace pavrel
