#pragma once
// What every part of a link shares: its state under the "link" lock (with
// the open session's writer), the address it dials, its clock and platform,
// its flags and the threads it owns. The link's thread, its dispatch, its
// portals and its transfers work on this; ViewerLink adds what the app
// does with a link (starting it, giving it an address, opening portals).
//
// Locks: "link" over LinkState and "address" over the target, never held
// together, both taken after the app's own locks.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/channel/address.hpp"
#include "pavrel/core/viewer/link/link_config.hpp"
#include "pavrel/core/viewer/link/link_state.hpp"

namespace pavrel {

class AccountHandle;

// What opening a session to the link's host needs.
struct DialInfo {
  Address address;
  PeerOptions peer_options;
  std::shared_ptr<AccountHandle> account;
  // The key of the host the link last had a session with; a second session
  // whose host has another key is not that host.
  std::optional<Key32> host_key;
  // What a session's writer queue holds before it keeps only the newest.
  Held writer_bound;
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

class LinkCore : public std::enable_shared_from_this<LinkCore> {
 public:
  LinkCore(const LinkCore&) = delete;
  LinkCore& operator=(const LinkCore&) = delete;

  [[nodiscard]] DialInfo dial_info();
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

  [[nodiscard]] const Clock& clock() const { return *clock_; }
  [[nodiscard]] std::shared_ptr<const Clock> clock_handle() const { return clock_; }
  [[nodiscard]] const std::shared_ptr<ViewerPlatform>& platform() const { return platform_; }
  [[nodiscard]] const TransferLogger& transfer_logger() const { return transfer_logger_; }
  [[nodiscard]] std::chrono::nanoseconds clipboard_window() const { return clipboard_window_; }
  [[nodiscard]] const ViewerBounds& bounds() const { return bounds_; }
  [[nodiscard]] bool stop_requested() const { return stop_.load(); }
  [[nodiscard]] bool wake_requested() const { return wake_.load(); }
  void clear_wake() { wake_.store(false); }
  [[nodiscard]] std::shared_ptr<LinkStopSignal> stop_signal() const { return stop_signal_; }
  void sleep(std::chrono::nanoseconds duration) const { sleep_(duration); }
  // Where the link's own thread and its transfers start, so that closing
  // the link joins them.
  OwnedThreads& threads() { return threads_; }

 protected:
  // In the initial state: connecting, named by the config's label or else
  // by the address.
  LinkCore(Address address, std::shared_ptr<AccountHandle> account, LinkConfig config);
  // Wakes the threads that wait without holding the link; each thread that
  // holds it has ended by now. Not virtual: a link is only ever let go as
  // the ViewerLink it was made as (its shared pointers share the deleter
  // made with it), never through a pointer to its core.
  ~LinkCore();

  const PeerOptions peer_options_;
  const std::chrono::nanoseconds clipboard_window_;
  const ViewerBounds bounds_;
  const std::shared_ptr<AccountHandle> account_;
  Guarded<LinkState> state_{"link"};
  Guarded<Address> address_{"address"};
  const std::shared_ptr<ViewerPlatform> platform_;
  const TransferLogger transfer_logger_;
  const std::shared_ptr<const Clock> clock_;
  const std::function<void(std::chrono::nanoseconds)> sleep_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> wake_{false};
  const std::shared_ptr<LinkStopSignal> stop_signal_ = std::make_shared<LinkStopSignal>();
  // Every thread the link starts; each holds the link, so they are all at
  // their end by the time the link itself goes.
  OwnedThreads threads_{"link threads"};
};

// "host:port", or "[host]:port" when the host text holds a colon.
std::string address_label(const Address& address);

// Pastes and copies show their progress only when they last: after 500 ms
// on the link's clock, the transfer with this id, if it still runs, starts
// showing it. The thread LinkCore::begin_transfer starts for them.
void run_bring_progress(std::shared_ptr<LinkCore> link, std::uint64_t id);

}  // namespace pavrel
