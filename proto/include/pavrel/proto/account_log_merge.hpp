#pragma once
// How a list of entries from the account service relates to this computer's
// log. The service is the authority when computers disagree, except that a
// list from the root may not drop an entry the service has already confirmed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "pavrel/proto/account_log.hpp"

namespace pavrel {

enum class MergeKind : std::uint8_t {
  Same = 0,       // the list brings nothing new
  Extends = 1,    // the list continues this log; count = new entries
  Diverges = 2,   // the list agrees up to a point, then differs or ends; count = local entries it lacks
  OtherRoot = 3,  // another history, or this log is empty
  Invalid = 4,    // the list cannot be used
};

// The outcome of AccountLog::merge. `log` is the log that should replace the
// local one; present exactly for Extends and Diverges.
struct LogMerge {
  MergeKind kind = MergeKind::Invalid;
  std::size_t count = 0;
  std::optional<AccountLog> log;
};

// The same outcome without the log, as AccountHandle::merge reports it.
struct MergeOutcome {
  MergeKind kind = MergeKind::Invalid;
  std::size_t count = 0;
  bool operator==(const MergeOutcome&) const = default;
};

}  // namespace pavrel
