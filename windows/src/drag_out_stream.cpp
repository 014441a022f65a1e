#include "pavrel/windows/drag_out_stream.hpp"

#include <limits>
#include <utility>

#include "pavrel/core/os/read_only_file.hpp"

namespace pavrel::win {
namespace {

class LocalFileReader final : public PositionedReader {
 public:
  explicit LocalFileReader(os::ReadOnlyFile file) : file_(std::move(file)) {}
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    return file_.read_at(offset, buffer);
  }

 private:
  os::ReadOnlyFile file_;
};

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

DragOutFetch::DragOutFetch(DragFetchJob job) : state_("fetch", State{std::move(job), std::nullopt}) {}

std::optional<std::vector<std::filesystem::path>> DragOutFetch::paths() {
  auto state = state_.lock();
  if (state->job) {
    DragFetchJob job = std::move(*state->job);
    state->job.reset();
    TransferResult result = std::move(job).run();
    if (auto* done = result.get_if<TransferResult::Done>()) state->paths = std::move(done->paths);
  }
  return state->paths;
}

ReaderOpener local_file_opener() {
  return [](const std::filesystem::path& path) -> std::expected<std::unique_ptr<PositionedReader>, IoError> {
    auto file = os::ReadOnlyFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return std::make_unique<LocalFileReader>(std::move(*file));
  };
}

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
