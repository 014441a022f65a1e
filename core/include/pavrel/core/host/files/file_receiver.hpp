#pragma once
// The receiving end of one file offer, used alike by the host (files a
// viewer sends) and the viewer (files fetched from a host). Each file is
// written under a hidden temporary name in the target folder and hashed as
// it is written; only a file whose size and SHA-256 match the offer is
// flushed, marked as downloaded, made visible and moved to a safe name that
// never replaces an existing file. A file that does not arrive whole never
// shows under a name of its own: its temporary file is deleted.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/core/host/files/file_names.hpp"
#include "pavrel/core/os/file_calls.hpp"
#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel {

// Marks a finished file (by its temporary path) as downloaded from the
// Internet; a failure's text is not shown.
using MarkDownloaded = std::function<std::expected<void, std::string>(const std::filesystem::path& path)>;

// A file that was kept.
struct ReceivedFile {
  std::string name;             // the name it was kept under
  std::filesystem::path path;   // the target folder joined with that name
  bool last = false;            // whether it was the offer's last file
  bool operator==(const ReceivedFile&) const = default;
};

// Free space every receiving end leaves on the target's volume (500 MiB),
// beyond what it has promised to transfers under way.
inline constexpr std::uint64_t kKeptFreeBytes = 524'288'000;

class PartialFile;

class FileReceiver {
 public:
  // The target folder must exist; creating a receiver touches no file.
  // `folder_name` stands for the folder in messages ("Downloads", "the paste
  // folder", "the Pavrel folder"). The calls default to this system's.
  FileReceiver(std::filesystem::path folder, std::string folder_name, std::vector<OfferedFile> files,
               os::FileCalls& calls = os::system_file_calls());
  // Deletes the temporary file of a file still being received.
  ~FileReceiver();
  FileReceiver(FileReceiver&&) noexcept;
  FileReceiver& operator=(FileReceiver&&) noexcept;
  FileReceiver(const FileReceiver&) = delete;
  FileReceiver& operator=(const FileReceiver&) = delete;

  // The bytes of one FileData frame for the current file.
  std::expected<void, std::string> write_chunk(std::span<const std::uint8_t> bytes);

  // Ends the current file: checks its size and the hexadecimal SHA-256 the
  // sender gave, then keeps it.
  std::expected<ReceivedFile, std::string> finish_file(std::string_view expected_sha256, const MarkDownloaded& mark);

  // The index of the file being received (the number kept so far).
  [[nodiscard]] std::size_t index() const { return index_; }

 private:
  std::expected<std::unique_ptr<PartialFile>, std::string> start_file();
  [[nodiscard]] std::string couldnt_write() const;
  [[nodiscard]] std::string couldnt_save() const;

  os::FileCalls* calls_;
  std::unique_ptr<PartialFile> partial_;
  std::filesystem::path folder_;
  std::string folder_name_;
  std::vector<OfferedFile> files_;
  std::size_t index_ = 0;
};

// Deletes the temporary files that earlier runs left in the folder: regular
// files and links (as links) named like a receiver's temporary file and last
// written before the cut-off. Nothing else is touched; the folder is not
// searched below its top.
void sweep_partial_files(const std::filesystem::path& folder, std::chrono::system_clock::time_point cut_off,
                         os::FileCalls& calls = os::system_file_calls());

}  // namespace pavrel
