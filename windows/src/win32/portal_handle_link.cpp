// The portal window's link, forwarded call by call to the portal's handle.
#include "portal_handle_link.hpp"

#include <utility>

namespace pavrel::win {

PortalHandleLink::PortalHandleLink(std::shared_ptr<PortalHandle> handle) : handle_(std::move(handle)) {}
void PortalHandleLink::resize_window(Size size) { handle_->resize_window(size.width, size.height); }
void PortalHandleLink::set_backing_scale(double scale) { handle_->set_backing_scale(scale); }
void PortalHandleLink::cancel_transfer() { handle_->cancel_transfer(); }
void PortalHandleLink::set_sound(bool on) { handle_->set_sound(on); }
void PortalHandleLink::send_clipboard(ClipboardPayload payload) { handle_->send_clipboard(std::move(payload)); }
bool PortalHandleLink::host_can(std::string_view word) { return handle_->host_can(word); }
bool PortalHandleLink::host_is_mac() { return handle_->host_is_mac(); }
void PortalHandleLink::close() { handle_->close(); }

}  // namespace pavrel::win
