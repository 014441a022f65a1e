#include "pavrel/core/host/activity_gate.hpp"

#include <utility>

namespace pavrel {
namespace {

// The kind's place among those a viewer can repeat, or none.
std::optional<std::size_t> repeated_kind(const HostActivity& record) {
  if (record.is<HostActivity::InputRefused>()) return 0;
  // A clipboard sent from here follows this computer's own copies, not the
  // viewer's messages.
  if (const auto* clipboard = record.get_if<HostActivity::Clipboard>()) {
    if (clipboard->direction == TransferDirection::received) return 1;
  }
  return std::nullopt;
}

void set_more(HostActivity& record, std::uint64_t more) {
  if (auto* refused = record.get_if<HostActivity::InputRefused>()) refused->more = more;
  if (auto* clipboard = record.get_if<HostActivity::Clipboard>()) clipboard->more = more;
}

}  // namespace

std::optional<HostActivity> ActivityGate::pass(HostActivity record, Clock::Instant now) {
  const auto index = repeated_kind(record);
  if (!index) return record;
  Kind& kind = kinds_[*index];
  if (kind.last && now - *kind.last < kRepeatedActivityGap) {
    kind.newest = std::move(record);
    ++kind.held;
    return std::nullopt;
  }
  set_more(record, kind.held);
  kind.newest.reset();
  kind.held = 0;
  kind.last = now;
  return record;
}

std::vector<HostActivity> ActivityGate::due(Clock::Instant now) {
  std::vector<HostActivity> records;
  for (Kind& kind : kinds_) {
    if (!kind.newest || (kind.last && now - *kind.last < kRepeatedActivityGap)) continue;
    records.push_back(release(kind));
    kind.last = now;
  }
  return records;
}

std::vector<HostActivity> ActivityGate::rest() {
  std::vector<HostActivity> records;
  for (Kind& kind : kinds_) {
    if (kind.newest) records.push_back(release(kind));
  }
  return records;
}

HostActivity ActivityGate::release(Kind& kind) {
  HostActivity record = std::move(*kind.newest);
  set_more(record, kind.held - 1);
  kind.newest.reset();
  kind.held = 0;
  return record;
}

}  // namespace pavrel
