#include "pavrel/core/account/flow/address_report.hpp"

namespace pavrel {

bool report_can_be_skipped(const std::optional<AddressReport>& last, const AddressReport& next) {
  if (!last) return false;
  if (last->token != next.token || last->port != next.port || last->hosts != next.hosts || last->web != next.web ||
      last->awake != next.awake) {
    return false;
  }
  if (!next.port) return true;
  if (last->accepted_at > next.accepted_at) return false;
  return next.accepted_at - last->accepted_at < kReportRepeatSeconds;
}

}  // namespace pavrel
