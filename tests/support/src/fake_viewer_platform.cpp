#include "pavrel/testing/fake_viewer_platform.hpp"

#include <random>
#include <string>

namespace pavrel::testing {

FakeViewerPlatform::FakeViewerPlatform() {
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

}  // namespace pavrel::testing
