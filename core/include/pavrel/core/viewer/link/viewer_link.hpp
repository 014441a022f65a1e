#pragma once
// A viewer's lasting connection to one host. The link's thread dials the
// host, keeps what the host lists for the app, routes what arrives to the
// portal that owns each stream, and dials again after a growing delay when
// the session ends. The app, the portals and the transfers reach the host
// only through the link's writer.
//
// What the link's thread, its portals and its transfers share is its core
// (LinkCore); this adds what the app does with a link.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/core/viewer/link/link_core.hpp"

namespace pavrel {

class PortalHandle;

class ViewerLink : public LinkCore {
 public:
  // Builds the link and starts its thread, which dials at once; close()
  // joins it. When the system has no thread for it, the link's status is
  // that failure in the system's words and it never dials (not started()).
  static std::shared_ptr<ViewerLink> start(Address address, std::shared_ptr<AccountHandle> account,
                                           LinkConfig config);
  // The link without its thread, in its initial state.
  static std::shared_ptr<ViewerLink> create(Address address, std::shared_ptr<AccountHandle> account,
                                            LinkConfig config);

  // A different address (port or host text, byte for byte) is dialled at
  // once; the same one changes nothing.
  void set_address(const Address& address);
  void request_window_list();
  // The windows of every registered portal, open stream or not.
  [[nodiscard]] std::vector<std::uint32_t> open_window_ids();
  [[nodiscard]] std::optional<std::string> host_machine_id();
  [[nodiscard]] LinkStatus status();
  // Whether start() got the link its thread.
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] LinkSnapshot snapshot();
  // Ends the link: cancels its transfer, says bye to the host ahead of
  // whatever the session's writer still holds (which is dropped) and lets
  // the thread end at its next look at the flag, which gives the writer
  // kStopGrace to get the bye out. The status stays as it is.
  void stop();
  // Stops, then waits until the link's threads (the link thread, its
  // transfers and their progress) have ended. Not for a thread of the link.
  void close();

  // Registers a portal for the window and opens its stream when it can.
  PortalHandle open_portal(std::uint32_t window_id, double backing_scale);

 private:
  ViewerLink(Address address, std::shared_ptr<AccountHandle> account, LinkConfig config);

  // Set by start() before the link is handed out, never after.
  bool started_ = false;
};

}  // namespace pavrel
