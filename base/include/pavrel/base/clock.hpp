#pragma once
// Time read through an interface, so that behaviour that depends on it
// (time-outs, flow control, the account flow) can be tested fast and exact.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace pavrel {

class Clock {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  // Monotonic time, for durations and deadlines.
  [[nodiscard]] virtual Instant now() const = 0;
  // Wall-clock time in whole seconds since 1970-01-01 UTC.
  [[nodiscard]] virtual std::uint64_t unix_seconds() const = 0;
};

class SystemClock final : public Clock {
 public:
  [[nodiscard]] Instant now() const override { return std::chrono::steady_clock::now(); }
  [[nodiscard]] std::uint64_t unix_seconds() const override;
};

// The process-wide real clock.
std::shared_ptr<const Clock> system_clock();

// A clock that moves only when told to.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(std::uint64_t unix_seconds = 1'700'000'000) : unix_(unix_seconds) {}
  [[nodiscard]] Instant now() const override { return Instant(std::chrono::nanoseconds(offset_.load())); }
  [[nodiscard]] std::uint64_t unix_seconds() const override {
    return unix_.load() + static_cast<std::uint64_t>(offset_.load() / 1'000'000'000);
  }
  void advance(std::chrono::nanoseconds by) { offset_ += by.count(); }

 private:
  std::atomic<std::uint64_t> unix_;
  std::atomic<std::int64_t> offset_{0};
};

}  // namespace pavrel
