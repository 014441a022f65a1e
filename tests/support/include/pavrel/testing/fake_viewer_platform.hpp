#pragma once
// A viewer platform for tests: it remembers what it was asked to do and
// answers as the test scripts it. Safe to call from several threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pavrel/core/os/file_calls.hpp"
#include "pavrel/core/viewer/viewer_platform.hpp"

namespace pavrel::testing {

class FakeViewerPlatform final : public ViewerPlatform {
 public:
  // The data folder is a fresh temporary folder, removed with the fake.
  FakeViewerPlatform();
  ~FakeViewerPlatform() override;
  FakeViewerPlatform(const FakeViewerPlatform&) = delete;
  FakeViewerPlatform& operator=(const FakeViewerPlatform&) = delete;

  void write_clipboard(const ClipboardPayload& payload) override;
  [[nodiscard]] std::uint32_t clipboard_sequence() override;
  PutFilesResult put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) override;
  [[nodiscard]] std::filesystem::path data_dir() override;
  std::expected<void, IoError> mark_downloaded(const std::filesystem::path& path) override;
  [[nodiscard]] std::optional<std::uint64_t> free_space(const std::filesystem::path& path) override;
  // The system's calls, counting the bytes that received files were written.
  os::FileCalls& file_calls() override;

  // Every payload written to the clipboard, in order.
  [[nodiscard]] std::vector<ClipboardPayload> clipboard_writes() const;
  // Waits until at least `count` payloads were written; false on time-out.
  bool wait_for_clipboard_writes(std::size_t count, std::chrono::milliseconds timeout) const;

  // The user copied something on this computer.
  void set_clipboard_sequence(std::uint32_t sequence);

  // What put_files_on_clipboard answers, and the lists it was given.
  void set_put_files_result(PutFilesResult result);
  [[nodiscard]] std::vector<std::vector<std::filesystem::path>> put_files_calls() const;

  // With a failure set, mark_downloaded fails with it; otherwise it records
  // the path and succeeds.
  void fail_mark_downloaded(std::optional<IoError> failure);
  [[nodiscard]] std::vector<std::filesystem::path> marked_downloaded() const;

  // What free_space answers (none: unknown), and the paths it was asked about.
  void set_free_space(std::optional<std::uint64_t> bytes);
  [[nodiscard]] std::vector<std::filesystem::path> free_space_queries() const;

  // Waits until received files were written `bytes` bytes in all, so a test
  // knows a partial file is on disk; false on time-out.
  bool wait_for_bytes_written(std::uint64_t bytes, std::chrono::milliseconds timeout) const;

 private:
  class CountingCalls;
  void count_written(std::uint64_t bytes);

  mutable std::mutex mutex_;
  mutable std::condition_variable written_;
  std::filesystem::path data_dir_;
  std::vector<ClipboardPayload> clipboard_writes_;
  std::uint32_t sequence_ = 1;
  PutFilesResult put_files_result_ = PutFilesResult::Placed;
  std::vector<std::vector<std::filesystem::path>> put_files_calls_;
  std::optional<IoError> mark_failure_;
  std::vector<std::filesystem::path> marked_;
  std::optional<std::uint64_t> free_space_;
  std::vector<std::filesystem::path> free_space_queries_;
  std::uint64_t bytes_written_ = 0;
  std::unique_ptr<os::FileCalls> calls_;
};

}  // namespace pavrel::testing
