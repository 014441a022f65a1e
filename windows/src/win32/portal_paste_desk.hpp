#pragma once
// A portal's pastes through the portal services: the clipboard read, and
// the pasted files sent to the host's clipboard. Windows only.

#include <windows.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/windows/portal_keys.hpp"
#include "pavrel/windows/win32/portal_services.hpp"

namespace pavrel::win {

class PortalPasteDesk final : public PasteDesk {
 public:
  PortalPasteDesk(const PortalServices& services, std::shared_ptr<PortalHandle> handle);
  PasteContent read_clipboard(bool want_files) override;
  // Once they are there, the window is told (kPastedFilesArrivedMessage).
  void send_pasted_files(std::vector<std::filesystem::path> paths) override;

  // Set once the window exists.
  HWND window = nullptr;

 private:
  const PortalServices& services_;
  std::shared_ptr<PortalHandle> handle_;
};

}  // namespace pavrel::win
