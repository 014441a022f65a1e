// The pipeline's wake-ups as the portal window's own messages.
#include "portal_window_poster.hpp"

#include "pavrel/windows/win32/portal_window_proc.hpp"

namespace pavrel::win {

bool PortalWindowPoster::post_picture_ready() { return PostMessageW(window_, kPictureReadyMessage, 0, 0) != FALSE; }
bool PortalWindowPoster::post_items_queued() { return PostMessageW(window_, kItemsQueuedMessage, 0, 0) != FALSE; }

}  // namespace pavrel::win
