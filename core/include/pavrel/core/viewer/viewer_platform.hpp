#pragma once
// The few ways the viewer side touches this computer outside the portal
// windows: the clipboard, received files and the data folder. The viewer
// side uses them only through this interface; the Windows layer implements
// it, and tests use a fake.
//
// Every operation may be called from several threads at once (one link
// thread and transfer threads per link). clipboard_sequence is called with
// a link's "link" lock held, so it must return at once.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <vector>

#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/connection_error.hpp"

namespace pavrel {

// What became of files handed to the clipboard.
enum class PutFilesResult : std::uint8_t {
  Placed,    // they are on the clipboard now
  Deferred,  // they go on it when the user comes back to the window
  Busy,      // another application holds the clipboard; nothing was put there
};

namespace os {
class FileCalls;
}

class ViewerPlatform {
 public:
  virtual ~ViewerPlatform();

  // Replaces this computer's clipboard with the parts present. The payload
  // is already trimmed; failures are swallowed, nobody waits for them.
  virtual void write_clipboard(const ClipboardPayload& payload) = 0;
  // A number that changes whenever this computer's clipboard changes;
  // compared for equality only.
  [[nodiscard]] virtual std::uint32_t clipboard_sequence() = 0;
  // Puts the files on the clipboard as a list to be pasted as a copy.
  virtual PutFilesResult put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) = 0;
  // The program's data folder, under which received files get a folder.
  [[nodiscard]] virtual std::filesystem::path data_dir() = 0;
  // Marks a received file as downloaded from the Internet.
  virtual std::expected<void, IoError> mark_downloaded(const std::filesystem::path& path) = 0;
  // Bytes free for this user on the volume of the path; none when unknown,
  // and then the caller does not limit what it receives.
  [[nodiscard]] virtual std::optional<std::uint64_t> free_space(const std::filesystem::path& path) = 0;
  // The calls that create and write received files: the system's own.
  virtual os::FileCalls& file_calls();
};

}  // namespace pavrel
