#pragma once
// The last report of where this computer can be reached that the service
// accepted, and the rule that keeps an unchanged report from being sent on
// every pass of the app's worker loop.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pavrel {

struct AddressReport {
  std::string token;                  // the session it was sent with
  std::optional<std::uint16_t> port;  // present while this computer listens
  std::vector<std::string> hosts;     // best first, as given
  bool web = false;
  bool awake = false;
  std::uint64_t accepted_at = 0;  // seconds since 1970
  bool operator==(const AddressReport&) const = default;
};

// A listening computer repeats an unchanged report after this long, so that
// the service keeps it fresh.
inline constexpr std::uint64_t kReportRepeatSeconds = 300;

// Whether `next` (with accepted_at holding the current time) says nothing
// that `last` did not: same session, port, hosts in the same order and
// flags, and either no port or less than kReportRepeatSeconds since `last`
// was accepted. A `last` that lies in the future is never trusted.
bool report_can_be_skipped(const std::optional<AddressReport>& last, const AddressReport& next);

}  // namespace pavrel
