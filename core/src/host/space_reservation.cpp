#include "pavrel/core/host/space_reservation.hpp"

#include <algorithm>
#include <utility>

namespace pavrel {
namespace {

void take_off(PromisedBytes& promised, std::uint64_t n) {
  if (n == 0) return;
  promised.with([n](std::uint64_t& promised) { promised = promised < n ? 0 : promised - n; });
}

}  // namespace

SpaceReservation::SpaceReservation(std::shared_ptr<PromisedBytes> promised, std::uint64_t amount)
    : promised_(std::move(promised)), amount_(amount) {}

SpaceReservation::~SpaceReservation() { release(); }

SpaceReservation::SpaceReservation(SpaceReservation&& other) noexcept
    : promised_(std::move(other.promised_)), amount_(std::exchange(other.amount_, 0)) {}

SpaceReservation& SpaceReservation::operator=(SpaceReservation&& other) noexcept {
  if (this != &other) {
    release();
    promised_ = std::move(other.promised_);
    amount_ = std::exchange(other.amount_, 0);
  }
  return *this;
}

void SpaceReservation::written(std::uint64_t n) {
  const std::uint64_t m = std::min(n, amount_);
  amount_ -= m;
  if (promised_) take_off(*promised_, m);
}

void SpaceReservation::release() {
  const std::uint64_t rest = std::exchange(amount_, 0);
  if (promised_) take_off(*promised_, rest);
}

}  // namespace pavrel
