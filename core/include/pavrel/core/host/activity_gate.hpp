#pragma once
// Which of a session's activity records reach the app now. A record that a
// viewer makes as fast as it sends (an input event the window refuses, a
// clipboard it sends) goes at most once a second of its kind; those in
// between are held back and counted, and the next record of the kind that
// goes says how many came since the last one. The newest held back goes by
// itself once its kind's second has passed, when the session looks (at its
// tick, or as it ends), so that the log grows with time, not with the
// viewer's rate, and no burst goes unreported.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/host/host_activity.hpp"

namespace pavrel {

// The least time between two records of one kind that a viewer can repeat.
inline constexpr std::chrono::seconds kRepeatedActivityGap{1};

class ActivityGate {
 public:
  // The record to report now, with the count of those of its kind held back
  // since the last one; none while it is held back in its turn. Records of
  // kinds a viewer cannot repeat at its rate go at once, unchanged.
  std::optional<HostActivity> pass(HostActivity record, Clock::Instant now);
  // For each kind whose last record is a second old by now, the newest
  // record held back since, with the count of the others.
  std::vector<HostActivity> due(Clock::Instant now);
  // The newest record held back of each kind, with the count of the others,
  // whatever its second: the session ends.
  std::vector<HostActivity> rest();

 private:
  struct Kind {
    std::optional<Clock::Instant> last;  // when its last record went
    std::optional<HostActivity> newest;  // held back since
    std::uint64_t held = 0;              // held back since, the newest included
  };
  // Hands out the newest record held back of the kind, with the count of
  // the others.
  static HostActivity release(Kind& kind);

  // A refused input event; a clipboard received.
  std::array<Kind, 2> kinds_;
};

}  // namespace pavrel
