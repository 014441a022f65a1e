#pragma once
// A viewer's lasting connection to one host. The link's thread dials the
// host, keeps what the host lists for the app, routes what arrives to the
// portal that owns each stream, and dials again after a growing delay when
// the session ends. The app, the portals and the transfers reach the host
// only through the link's writer.
//
// Locks: "link" over LinkState and "address" over the target, never held
// together, both taken after the app's own locks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/core/channel/address.hpp"
#include "pavrel/core/viewer/link/link_config.hpp"
#include "pavrel/core/viewer/link/link_state.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/base/thread.hpp"

namespace pavrel {

class AccountHandle;
class PortalHandle;

// What opening a session to the link's host needs.
struct DialInfo {
  Address address;
  PeerOptions peer_options;
  std::shared_ptr<AccountHandle> account;
  // The key of the host the link last had a session with; a second session
  // whose host has another key is not that host.
  std::optional<Key32> host_key;
};

// Set once the link stops or goes; wakes the waits of its threads that hold
// the link only weakly (the delay before a copy's progress shows).
struct LinkStopSignal {
  Guarded<bool> stopped{"link stopped", false};
  std::condition_variable woken;

  void set() {
    *stopped.lock() = true;
    woken.notify_all();
  }
};

class ViewerLink : public std::enable_shared_from_this<ViewerLink> {
 public:
  // Builds the link and starts its thread, which dials at once; close()
  // joins it. When the system has no thread for it, the link's status is
  // that failure in the system's words and it never dials (not started()).
  static std::shared_ptr<ViewerLink> start(Address address, std::shared_ptr<AccountHandle> account,
                                           LinkConfig config);
  // The link without its thread, in its initial state.
  static std::shared_ptr<ViewerLink> create(Address address, std::shared_ptr<AccountHandle> account,
                                            LinkConfig config);

  ViewerLink(const ViewerLink&) = delete;
  ViewerLink& operator=(const ViewerLink&) = delete;
  // Wakes the threads that wait without holding the link, then joins them.
  ~ViewerLink();

  // Operations for the app.

  // A different address (port or host text, byte for byte) is dialled at
  // once; the same one changes nothing.
  void set_address(const Address& address);
  [[nodiscard]] DialInfo dial_info();
  void request_window_list();
  // The windows of every registered portal, open stream or not.
  [[nodiscard]] std::vector<std::uint32_t> open_window_ids();
  [[nodiscard]] std::optional<std::string> host_machine_id();
  [[nodiscard]] LinkStatus status();
  // Whether start() got the link its thread.
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] LinkSnapshot snapshot();
  // Ends the link: cancels its transfer, says bye to the host and lets the
  // thread end at its next look at the flag. The status stays as it is.
  void stop();
  // Stops, then waits until the link's threads (the link thread, its
  // transfers and their progress) have ended. Not for a thread of the link.
  void close();
  // The held "link" lock, for code that works on the state directly (the
  // file transfers). The holder must not wait for the link thread.
  Guarded<LinkState>::Lock lock_state() { return state_.lock(); }
  // Input was given in a portal of this link less than the clipboard
  // window ago.
  [[nodiscard]] bool has_recent_input();

  // Installs a transfer in the slot, whose caller holds the "link" lock
  // and made sure none runs; an earlier content is let go without being
  // cancelled. Pastes and copies start showing progress after 500 ms, the
  // others at once. Gives the transfer's id and cancel flag.
  std::pair<std::uint64_t, CancelFlag> begin_transfer(LinkState& state, TransferKind kind, std::string what,
                                                      std::optional<std::uint64_t> target);

  // Registers a portal for the window and opens its stream when it can.
  PortalHandle open_portal(std::uint32_t window_id, double backing_scale);

  // For the link's own thread, its dispatch and its portals.
  [[nodiscard]] const Clock& clock() const { return *clock_; }
  [[nodiscard]] std::shared_ptr<const Clock> clock_handle() const { return clock_; }
  [[nodiscard]] const std::shared_ptr<ViewerPlatform>& platform() const { return platform_; }
  [[nodiscard]] const TransferLogger& transfer_logger() const { return transfer_logger_; }
  [[nodiscard]] std::chrono::nanoseconds clipboard_window() const { return clipboard_window_; }
  [[nodiscard]] bool stop_requested() const { return stop_.load(); }
  [[nodiscard]] bool wake_requested() const { return wake_.load(); }
  void clear_wake() { wake_.store(false); }
  [[nodiscard]] std::shared_ptr<LinkStopSignal> stop_signal() const { return stop_signal_; }
  void sleep(std::chrono::nanoseconds duration) const { sleep_(duration); }
  // Where the link's dispatch starts its transfers, so that close() joins them.
  OwnedThreads& threads() { return threads_; }

 private:
  ViewerLink(Address address, std::shared_ptr<AccountHandle> account, LinkConfig config);

  const PeerOptions peer_options_;
  const std::chrono::nanoseconds clipboard_window_;
  const std::shared_ptr<AccountHandle> account_;
  Guarded<LinkState> state_{"link"};
  Guarded<Address> address_{"address"};
  const std::shared_ptr<ViewerPlatform> platform_;
  const TransferLogger transfer_logger_;
  const std::shared_ptr<const Clock> clock_;
  const std::function<void(std::chrono::nanoseconds)> sleep_;
  // Set by start() before the link is handed out, never after.
  bool started_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> wake_{false};
  const std::shared_ptr<LinkStopSignal> stop_signal_ = std::make_shared<LinkStopSignal>();
  // Every thread the link starts; each holds the link, so they are all at
  // their end by the time the link itself goes.
  OwnedThreads threads_{"link threads"};
};

// "host:port", or "[host]:port" when the host text holds a colon.
std::string address_label(const Address& address);

}  // namespace pavrel
