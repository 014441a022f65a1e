#pragma once
// The viewer side's reach into Windows: the clipboard, the data folder and
// the marks and free space of received files. It holds no state, so each
// viewer link gets a fresh one.

#include <memory>

#include "pavrel/core/viewer/viewer_platform.hpp"

namespace pavrel::win {

class WindowsViewerPlatform final : public ViewerPlatform {
 public:
  void write_clipboard(const ClipboardPayload& payload) override;
  [[nodiscard]] std::uint32_t clipboard_sequence() override;
  PutFilesResult put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) override;
  [[nodiscard]] std::filesystem::path data_dir() override;
  std::expected<void, IoError> mark_downloaded(const std::filesystem::path& path) override;
  [[nodiscard]] std::optional<std::uint64_t> free_space(const std::filesystem::path& path) override;
};

std::shared_ptr<ViewerPlatform> new_viewer_platform();

}  // namespace pavrel::win
