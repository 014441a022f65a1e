#include "pavrel/core/host/space_reservation.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/core/host/host_shared.hpp"

namespace pavrel {
namespace {

void take_off(HostShared& shared, std::uint64_t n) {
  if (n == 0) return;
  shared.promised.with([n](std::uint64_t& promised) { promised = promised < n ? 0 : promised - n; });
}

}  // namespace

SpaceReservation::SpaceReservation(std::shared_ptr<HostShared> shared, std::uint64_t amount)
    : shared_(std::move(shared)), amount_(amount) {}

SpaceReservation::~SpaceReservation() { release(); }

SpaceReservation::SpaceReservation(SpaceReservation&& other) noexcept
    : shared_(std::move(other.shared_)), amount_(std::exchange(other.amount_, 0)) {}

SpaceReservation& SpaceReservation::operator=(SpaceReservation&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::move(other.shared_);
    amount_ = std::exchange(other.amount_, 0);
  }
  return *this;
}

void SpaceReservation::written(std::uint64_t n) {
  const std::uint64_t m = std::min(n, amount_);
  amount_ -= m;
  if (shared_) take_off(*shared_, m);
}

void SpaceReservation::release() {
  const std::uint64_t rest = std::exchange(amount_, 0);
  if (shared_) take_off(*shared_, rest);
}

}  // namespace pavrel
