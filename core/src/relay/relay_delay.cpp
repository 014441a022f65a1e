#include "pavrel/core/relay/relay_delay.hpp"

#include <sodium.h>

#include <algorithm>
#include <cmath>

namespace pavrel {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::chrono::nanoseconds next_relay_delay(const WaitOutcome& outcome, std::chrono::nanoseconds previous) {
  using std::chrono::nanoseconds;
  return std::visit(
      Overloaded{
          [](const WaitOutcome::TicketRefused&) -> nanoseconds { return kRefusedDelay; },
          [](const WaitOutcome::Closed4000&) -> nanoseconds { return kRefusedDelay; },
          [](const WaitOutcome::Closed4005&) -> nanoseconds { return kFirstRelayDelay; },
          [previous](const WaitOutcome::Lasted& lasted) -> nanoseconds {
            // Whole seconds: 59.9 s is still a short-lived connection.
            if (std::chrono::duration_cast<std::chrono::seconds>(lasted.time) >= kLongLived) {
              return kFirstRelayDelay;
            }
            return std::min(previous * 2, kLongestBackoff);
          },
      },
      outcome.value);
}

std::chrono::nanoseconds jitter_for(std::chrono::nanoseconds delay, std::uint8_t r) {
  const double jitter = static_cast<double>(delay.count()) * static_cast<double>(r) / 1024.0;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(jitter)));
}

std::uint8_t system_random_byte() {
  std::uint8_t r = 0;
  // libsodium is initialised by whoever made the device identity; the call
  // is safe to repeat.
  if (sodium_init() < 0) {
    return 0;
  }
  randombytes_buf(&r, 1);
  return r;
}

std::chrono::nanoseconds pick_jitter(std::chrono::nanoseconds delay, const RandomByte& random) {
  return jitter_for(delay, random ? random() : system_random_byte());
}

}  // namespace pavrel
