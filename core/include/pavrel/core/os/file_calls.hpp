#pragma once
// The file calls that received files need, one code path per system:
// creating a new file only, writing everything, flushing to the disk, the
// hidden attribute, renaming without ever replacing, listing a folder with
// last-write times, and deleting one file. `FileCalls` is the seam over
// them, so tests can make any one of them fail.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

// File attributes with Windows' values. On POSIX a name starting with "."
// is what hidden means, so there the hidden bit is read from the name and
// writing attributes changes nothing.
inline constexpr std::uint32_t kAttributeReadOnly = 0x1;
inline constexpr std::uint32_t kAttributeHidden = 0x2;
inline constexpr std::uint32_t kAttributeNormal = 0x80;

// A file opened for writing by FileCalls::create_new. Dropping it closes it.
class NewFile {
 public:
  virtual ~NewFile() = default;
  // Writes every byte, repeating short writes.
  virtual std::expected<void, IoError> write_all(std::span<const std::uint8_t> bytes) = 0;
  // Writes buffered data and metadata through to the disk.
  virtual std::expected<void, IoError> flush() = 0;
  // Starts moving what was written so far to the disk and returns without
  // waiting, so that a later flush() waits only for what came after. Only a
  // hint: a file that can't does nothing, and a failure on the way is
  // reported by flush().
  virtual void push_to_disk() {}
  // Closes the handle; later calls fail.
  virtual std::expected<void, IoError> close() = 0;
};

// Why a rename without replacing failed: only `exists` means that another
// name may be tried.
struct RenameFailure {
  bool exists = false;  // the target name is taken
  IoError error;
};

enum class EntryKind {
  file,
  folder,
  link,   // a symbolic link, junction or other reparse point, never followed
  other,  // devices, pipes, sockets
};

struct FolderEntry {
  std::filesystem::path path;       // the folder joined with the entry's name
  std::optional<std::string> name;  // the name as UTF-8, none when it is not valid Unicode
  EntryKind kind = EntryKind::other;
  std::chrono::system_clock::time_point last_write;  // of the entry itself, not a link's target
};

class FileCalls {
 public:
  virtual ~FileCalls() = default;

  // Creates the file, failing when anything of that name exists (a link
  // included, which is never followed). Others may read, write and delete
  // it while it is open. On Windows `hidden` sets the hidden attribute.
  virtual std::expected<std::unique_ptr<NewFile>, IoError> create_new(const std::filesystem::path& path,
                                                                      bool hidden) = 0;
  virtual std::expected<std::uint32_t, IoError> read_attributes(const std::filesystem::path& path) = 0;
  virtual std::expected<void, IoError> write_attributes(const std::filesystem::path& path,
                                                        std::uint32_t attributes) = 0;
  // Renames within one volume, never replacing and never copying.
  virtual std::expected<void, RenameFailure> rename_no_replace(const std::filesystem::path& from,
                                                               const std::filesystem::path& to) = 0;
  // Every entry but "." and "..", in the order the system gives them;
  // entries that cannot be read are left out.
  virtual std::expected<std::vector<FolderEntry>, IoError> list_folder(const std::filesystem::path& folder) = 0;
  // Deletes a file, or a link as a link; never a folder.
  virtual std::expected<void, IoError> delete_file(const std::filesystem::path& path) = 0;
};

// The real calls of this system; shared, and safe from any thread.
FileCalls& system_file_calls();

// Whether this system hides a file by the "." that begins its name (POSIX)
// rather than by an attribute (Windows).
bool hidden_by_leading_dot();

}  // namespace pavrel::os
