// Pastes of a portal through its services, the window told when pasted
// files have arrived.
#include "portal_paste_desk.hpp"

#include <utility>

#include "pavrel/windows/win32/portal_window_proc.hpp"

namespace pavrel::win {

PortalPasteDesk::PortalPasteDesk(const PortalServices& services, std::shared_ptr<PortalHandle> handle)
    : services_(services), handle_(std::move(handle)) {}

PasteContent PortalPasteDesk::read_clipboard(bool want_files) {
  return services_.read_clipboard ? services_.read_clipboard(want_files) : PasteContent{};
}

void PortalPasteDesk::send_pasted_files(std::vector<std::filesystem::path> paths) {
  if (!services_.send_pasted_files) return;
  const HWND target = window;
  services_.send_pasted_files(handle_->link(), handle_->portal_id(), std::move(paths),
                              [target] { PostMessageW(target, kPastedFilesArrivedMessage, 0, 0); });
}

}  // namespace pavrel::win
