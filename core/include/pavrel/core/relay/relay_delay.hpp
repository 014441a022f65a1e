#pragma once
// How long the relay client waits before its next attempt at waiting at the
// relay, as plain functions of the last attempt's outcome, so that the rule
// is checked without sockets or threads.

#include <chrono>
#include <cstdint>
#include <functional>
#include <variant>

namespace pavrel {

// How one attempt at waiting at the relay ended.
struct WaitOutcome {
  // The account service refused a ticket (anything but Unreachable).
  struct TicketRefused {
    bool operator==(const TicketRefused&) const = default;
  };
  // The relay closed the waiting connection with code 4000.
  struct Closed4000 {
    bool operator==(const Closed4000&) const = default;
  };
  // The relay closed the waiting connection with code 4005.
  struct Closed4005 {
    bool operator==(const Closed4005&) const = default;
  };
  // Any other end: how long the connection stayed open, zero when none was
  // made.
  struct Lasted {
    std::chrono::nanoseconds time{0};
    bool operator==(const Lasted&) const = default;
  };
  using Value = std::variant<TicketRefused, Closed4000, Closed4005, Lasted>;
  Value value;
  bool operator==(const WaitOutcome&) const = default;
};

// The delay before the first attempt's successor is doubled from this.
inline constexpr std::chrono::nanoseconds kFirstRelayDelay = std::chrono::seconds(2);
inline constexpr std::chrono::nanoseconds kLongestBackoff = std::chrono::seconds(120);
inline constexpr std::chrono::nanoseconds kRefusedDelay = std::chrono::seconds(300);
// A connection that stayed open this long (in whole seconds) counts as a
// working one whose loss is retried at once.
inline constexpr std::chrono::seconds kLongLived{60};

// The delay that follows an attempt with this outcome, given the delay
// chosen after the attempt before it.
std::chrono::nanoseconds next_relay_delay(const WaitOutcome& outcome, std::chrono::nanoseconds previous);

// The jitter added to a delay for the random byte r: delay × r / 1024,
// rounded to whole nanoseconds.
std::chrono::nanoseconds jitter_for(std::chrono::nanoseconds delay, std::uint8_t r);

// A source of one random byte; the program uses the system's random source.
using RandomByte = std::function<std::uint8_t()>;
std::uint8_t system_random_byte();

// The jitter for a delay with a byte from `random`.
std::chrono::nanoseconds pick_jitter(std::chrono::nanoseconds delay, const RandomByte& random);

}  // namespace pavrel
