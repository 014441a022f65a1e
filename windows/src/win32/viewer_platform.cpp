#include "pavrel/windows/win32/viewer_platform.hpp"

#include "pavrel/core/data_folder.hpp"
#include "pavrel/windows/files.hpp"
#include "pavrel/windows/win32/clipboard.hpp"

namespace pavrel::win {

// Nobody waits for the result: a clipboard that could not be written is
// simply left as it was.
void WindowsViewerPlatform::write_clipboard(const ClipboardPayload& payload) { (void)win::write_clipboard(payload); }

std::uint32_t WindowsViewerPlatform::clipboard_sequence() { return win::clipboard_sequence(); }

// The files go on the clipboard at once or not at all: "later" is never the
// answer here.
PutFilesResult WindowsViewerPlatform::put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) {
  return win::put_files_on_clipboard(paths).done ? PutFilesResult::Placed : PutFilesResult::Busy;
}

std::filesystem::path WindowsViewerPlatform::data_dir() { return pavrel::data_dir(); }

std::expected<void, IoError> WindowsViewerPlatform::mark_downloaded(const std::filesystem::path& path) {
  return mark_from_internet(path);
}

std::optional<std::uint64_t> WindowsViewerPlatform::free_space(const std::filesystem::path& path) {
  return free_disk_space(path);
}

std::shared_ptr<ViewerPlatform> new_viewer_platform() { return std::make_shared<WindowsViewerPlatform>(); }

}  // namespace pavrel::win
