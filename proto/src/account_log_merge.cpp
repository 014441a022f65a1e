#include "pavrel/proto/account_log_merge.hpp"

#include <algorithm>

namespace pavrel {

LogMerge AccountLog::merge(const std::optional<Hash32>& confirmed_head, std::span<const Entry> received,
                           bool from_root) const {
  if (!from_root) {
    if (received.empty()) return LogMerge{MergeKind::Same, 0, std::nullopt};
    AccountLog copy = *this;
    for (const Entry& entry : received) {
      if (!copy.apply(entry)) return LogMerge{MergeKind::Invalid, 0, std::nullopt};
    }
    return LogMerge{MergeKind::Extends, received.size(), std::move(copy)};
  }

  if (received.empty()) return LogMerge{MergeKind::Invalid, 0, std::nullopt};
  if (entries_.empty()) return LogMerge{MergeKind::OtherRoot, 0, std::nullopt};
  if (received.front().hash() != entries_.front().hash()) return LogMerge{MergeKind::OtherRoot, 0, std::nullopt};

  auto replayed = AccountLog::from_entries(received);
  if (!replayed) return LogMerge{MergeKind::Invalid, 0, std::nullopt};
  const std::vector<Entry>& theirs = replayed->entries();

  // The roots agree, so the common prefix is at least 1.
  const std::size_t shorter = std::min(entries_.size(), theirs.size());
  std::size_t common = 0;
  while (common < shorter && theirs[common].hash() == entries_[common].hash()) ++common;

  if (confirmed_head) {
    // The first local entry with that hash counts; a head that this log does
    // not hold sets no limit. A local entry's hash is what the next entry's
    // prev holds (the log is chained), or the head for the last one.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (i + 1 == entries_.size() ? head_ == *confirmed_head : entries_[i + 1].prev == *confirmed_head) {
        if (i >= common) return LogMerge{MergeKind::Invalid, 0, std::nullopt};
        break;
      }
    }
  }

  if (common == entries_.size()) {
    if (theirs.size() == entries_.size()) return LogMerge{MergeKind::Same, 0, std::nullopt};
    return LogMerge{MergeKind::Extends, theirs.size() - entries_.size(), std::move(*replayed)};
  }
  return LogMerge{MergeKind::Diverges, entries_.size() - common, std::move(*replayed)};
}

}  // namespace pavrel
