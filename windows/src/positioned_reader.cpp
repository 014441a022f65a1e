// The local file's positioned reads, through the read-only file of the
// system layer.

#include "pavrel/windows/positioned_reader.hpp"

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

}  // namespace

ReaderOpener local_file_opener() {
  return [](const std::filesystem::path& path) -> std::expected<std::unique_ptr<PositionedReader>, IoError> {
    auto file = os::ReadOnlyFile::open(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return std::make_unique<LocalFileReader>(std::move(*file));
  };
}

}  // namespace pavrel::win
