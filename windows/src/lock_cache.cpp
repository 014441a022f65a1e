#include "pavrel/windows/lock_cache.hpp"

namespace pavrel::win {
namespace {

std::uint32_t read_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

constexpr std::uint32_t kLockedFlags = 0;  // WTS_SESSIONSTATE_LOCK

}  // namespace

std::optional<bool> session_locked_from_info(std::span<const std::uint8_t> info) {
  if (info.size() < kSessionInfoLevelOffset + 4) return std::nullopt;
  if (read_u32(info, kSessionInfoLevelOffset) != 1) return false;
  constexpr std::size_t flags_at = kSessionInfoRecordOffset + kSessionFlagsOffset;
  if (info.size() < flags_at + 4) return std::nullopt;
  return read_u32(info, flags_at) == kLockedFlags;
}

LockCache::LockCache(std::shared_ptr<const Clock> clock, Query query)
    : clock_(std::move(clock)), query_(std::move(query)), state_("lock") {}

bool LockCache::is_locked() {
  auto held = state_.lock();
  const Clock::Instant now = clock_->now();
  if (held->checked_at && now - *held->checked_at < kLockAnswerAge) return held->locked;
  held->checked_at = now;
  if (const std::optional<bool> answer = query_()) held->locked = *answer;
  return held->locked;
}

}  // namespace pavrel::win
