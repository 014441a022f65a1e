#pragma once
// Disk space promised to one incoming transfer. It counts in the server's
// "promised" total until its bytes are written or the transfer ends; however
// the transfer ends, dropping the reservation gives back what is left.

#include <cstdint>
#include <memory>

#include "pavrel/base/guarded.hpp"

namespace pavrel {

// The server's total of bytes promised to the incoming transfers of all
// sessions.
using PromisedBytes = Guarded<std::uint64_t>;

class SpaceReservation {
 public:
  // Counts `amount` bytes that the caller has already added to "promised".
  SpaceReservation(std::shared_ptr<PromisedBytes> promised, std::uint64_t amount);
  ~SpaceReservation();
  SpaceReservation(SpaceReservation&& other) noexcept;
  SpaceReservation& operator=(SpaceReservation&& other) noexcept;
  SpaceReservation(const SpaceReservation&) = delete;
  SpaceReservation& operator=(const SpaceReservation&) = delete;

  // n bytes were written: they are no longer promised (at most what is left).
  void written(std::uint64_t n);
  // Gives back everything still promised.
  void release();

  [[nodiscard]] std::uint64_t amount() const { return amount_; }

 private:
  std::shared_ptr<PromisedBytes> promised_;
  std::uint64_t amount_ = 0;
};

}  // namespace pavrel
