#pragma once
// A portal window's link to the host: every call goes through the portal's
// handle. Windows only.

#include <memory>
#include <string_view>

#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/windows/portal_keys.hpp"

namespace pavrel::win {

class PortalHandleLink final : public PortalLink {
 public:
  explicit PortalHandleLink(std::shared_ptr<PortalHandle> handle);
  void resize_window(Size size) override;
  void set_backing_scale(double scale) override;
  void cancel_transfer() override;
  void set_sound(bool on) override;
  void send_clipboard(ClipboardPayload payload) override;
  bool host_can(std::string_view word) override;
  bool host_is_mac() override;
  void close() override;

 private:
  std::shared_ptr<PortalHandle> handle_;
};

}  // namespace pavrel::win
