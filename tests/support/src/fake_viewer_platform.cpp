#include "pavrel/testing/fake_viewer_platform.hpp"

#include <functional>
#include <random>
#include <span>
#include <utility>
#include <string>

namespace pavrel::testing {

namespace {

// A new file that counts what it wrote once the system has it.
class CountingFile final : public os::NewFile {
 public:
  CountingFile(std::unique_ptr<os::NewFile> file, std::function<void(std::uint64_t)> count)
      : file_(std::move(file)), count_(std::move(count)) {}
  std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) override {
    auto written = file_->write_all(bytes);
    if (written) count_(bytes.size());
    return written;
  }
  std::expected<void, IoError> flush() override { return file_->flush(); }
  std::expected<void, IoError> close() override { return file_->close(); }

 private:
  std::unique_ptr<os::NewFile> file_;
  std::function<void(std::uint64_t)> count_;
};

}  // namespace

// The system's file calls, with every new file counting its writes.
class FakeViewerPlatform::CountingCalls final : public os::FileCalls {
 public:
  explicit CountingCalls(FakeViewerPlatform& owner) : owner_(owner) {}
  std::expected<std::unique_ptr<os::NewFile>, IoError> create_new(const std::filesystem::path& path,
                                                                  bool hidden) override {
    auto file = system().create_new(path, hidden);
    if (!file) return file;
    return std::make_unique<CountingFile>(std::move(*file),
                                          [this](std::uint64_t bytes) { owner_.count_written(bytes); });
  }
  std::expected<std::uint32_t, IoError> read_attributes(const std::filesystem::path& path) override {
    return system().read_attributes(path);
  }
  std::expected<void, IoError> write_attributes(const std::filesystem::path& path, std::uint32_t attributes) override {
    return system().write_attributes(path, attributes);
  }
  std::expected<void, os::RenameFailure> rename_no_replace(const std::filesystem::path& from,
                                                           const std::filesystem::path& to) override {
    return system().rename_no_replace(from, to);
  }
  std::expected<std::vector<os::FolderEntry>, IoError> list_folder(const std::filesystem::path& folder) override {
    return system().list_folder(folder);
  }
  std::expected<void, IoError> delete_file(const std::filesystem::path& path) override {
    return system().delete_file(path);
  }

 private:
  static os::FileCalls& system() { return os::system_file_calls(); }
  FakeViewerPlatform& owner_;
};

FakeViewerPlatform::FakeViewerPlatform() : calls_(std::make_unique<CountingCalls>(*this)) {
  std::random_device random;
  std::string name = "pavrel-viewer-";
  for (int i = 0; i < 4; ++i) name += std::to_string(random() % 10'000);
  data_dir_ = std::filesystem::temp_directory_path() / name;
  std::filesystem::create_directories(data_dir_);
}

FakeViewerPlatform::~FakeViewerPlatform() {
  std::error_code ignored;
  std::filesystem::remove_all(data_dir_, ignored);
}

void FakeViewerPlatform::write_clipboard(const ClipboardPayload& payload) {
  {
    std::lock_guard lock(mutex_);
    clipboard_writes_.push_back(payload);
  }
  written_.notify_all();
}

std::uint32_t FakeViewerPlatform::clipboard_sequence() {
  std::lock_guard lock(mutex_);
  return sequence_;
}

PutFilesResult FakeViewerPlatform::put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) {
  std::lock_guard lock(mutex_);
  put_files_calls_.push_back(paths);
  return put_files_result_;
}

std::filesystem::path FakeViewerPlatform::data_dir() {
  std::lock_guard lock(mutex_);
  return data_dir_;
}

std::expected<void, IoError> FakeViewerPlatform::mark_downloaded(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  if (mark_failure_) return std::unexpected(*mark_failure_);
  marked_.push_back(path);
  return {};
}

std::optional<std::uint64_t> FakeViewerPlatform::free_space(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  free_space_queries_.push_back(path);
  return free_space_;
}

std::vector<ClipboardPayload> FakeViewerPlatform::clipboard_writes() const {
  std::lock_guard lock(mutex_);
  return clipboard_writes_;
}

bool FakeViewerPlatform::wait_for_clipboard_writes(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, timeout, [&] { return clipboard_writes_.size() >= count; });
}

void FakeViewerPlatform::set_clipboard_sequence(std::uint32_t sequence) {
  std::lock_guard lock(mutex_);
  sequence_ = sequence;
}

void FakeViewerPlatform::set_put_files_result(PutFilesResult result) {
  std::lock_guard lock(mutex_);
  put_files_result_ = result;
}

std::vector<std::vector<std::filesystem::path>> FakeViewerPlatform::put_files_calls() const {
  std::lock_guard lock(mutex_);
  return put_files_calls_;
}

void FakeViewerPlatform::fail_mark_downloaded(std::optional<IoError> failure) {
  std::lock_guard lock(mutex_);
  mark_failure_ = std::move(failure);
}

std::vector<std::filesystem::path> FakeViewerPlatform::marked_downloaded() const {
  std::lock_guard lock(mutex_);
  return marked_;
}

void FakeViewerPlatform::set_free_space(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  free_space_ = bytes;
}

std::vector<std::filesystem::path> FakeViewerPlatform::free_space_queries() const {
  std::lock_guard lock(mutex_);
  return free_space_queries_;
}

os::FileCalls& FakeViewerPlatform::file_calls() { return *calls_; }

void FakeViewerPlatform::count_written(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    bytes_written_ += bytes;
  }
  written_.notify_all();
}

bool FakeViewerPlatform::wait_for_bytes_written(std::uint64_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return written_.wait_for(lock, timeout, [&] { return bytes_written_ >= bytes; });
}

}  // namespace pavrel::testing
