// A dragged file's reads and seeks: the first read fetches and opens, later
// reads continue at the position, and seeks clamp at 0 and saturate rather
// than wrap.

#include "pavrel/windows/drag_out_contents.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace pavrel::win {
namespace {

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

DragOutContents::DragOutContents(std::string name, std::size_t index, std::int64_t offered_size,
                                 std::shared_ptr<DragOutFetch> fetch, ReaderOpener open)
    : name_(std::move(name)),
      index_(index),
      size_(offered_size < 0 ? 0 : static_cast<std::uint64_t>(offered_size)),
      fetch_(std::move(fetch)),
      open_(std::move(open)),
      file_("file"),
      position_("position", 0) {}

std::int32_t DragOutContents::read(std::span<std::uint8_t> buffer, std::uint32_t* count_read) {
  auto file = file_.lock();
  if (!*file) {
    const auto paths = fetch_->paths();
    if (!paths) return kHrCancelled;
    if (index_ >= paths->size()) return kHrReadFault;
    auto opened = open_((*paths)[index_]);
    if (!opened) return kHrReadFault;
    *file = std::move(*opened);
  }
  auto position = position_.lock();
  std::size_t total = 0;
  while (total < buffer.size()) {
    const auto got = (*file)->read_at(*position, buffer.subspan(total));
    if (!got) return kHrReadFault;
    if (*got == 0) break;
    total += *got;
    *position += *got;
  }
  if (count_read != nullptr) *count_read = static_cast<std::uint32_t>(total);
  return total == buffer.size() ? kHrOk : kHrFalse;
}

std::int32_t DragOutContents::seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position) {
  auto position = position_.lock();
  std::int64_t target = 0;
  switch (origin) {
    case kSeekSet:
      target = move;
      break;
    case kSeekCurrent:
      target = saturating_add(static_cast<std::int64_t>(std::min<std::uint64_t>(
                                  *position, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))),
                              move);
      break;
    case kSeekEnd:
      target = saturating_add(static_cast<std::int64_t>(std::min<std::uint64_t>(
                                  size_, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))),
                              move);
      break;
    default:
      return kHrNotImplemented;
  }
  *position = target < 0 ? 0 : static_cast<std::uint64_t>(target);
  if (new_position != nullptr) *new_position = *position;
  return kHrOk;
}

}  // namespace pavrel::win
