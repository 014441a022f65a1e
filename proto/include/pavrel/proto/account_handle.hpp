#pragma once
// The one shared holder of this computer's account state for the whole run:
// its identity, the current log, the head the account service last
// confirmed, the sinks that keep changes on disk, and the listeners of the
// connections that want to hear about changes.
//
// Locks: "the log", "confirmed" and "listeners". "confirmed" may be taken
// while "the log" is held, never the reverse; "listeners" is never held with
// either. The LogSink runs under "the log" (so saves happen in the order of
// the changes, and it must not call back into the handle); the HeadSink and
// the listeners run with no lock of the handle held, so a listener may call
// the handle.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/account_log_merge.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel {

// Called with the new log after every change, so that it can be saved.
using LogSink = std::function<void(const AccountLog&)>;
// Called with a newly confirmed head, so that it can be saved.
using HeadSink = std::function<void(const Hash32&)>;
// Called after the log changed. Its owner keeps the shared_ptr; the handle
// holds it weakly, so it stops being called once its owner lets go of it.
using LogListener = std::function<void()>;

class AccountHandle {
 public:
  // `log` is replayed from storage and holds this computer's Noise key; it is
  // never empty. Either sink may be empty.
  static std::shared_ptr<AccountHandle> create(DeviceIdentity identity, AccountLog log,
                                               std::optional<Hash32> confirmed, LogSink log_sink,
                                               HeadSink head_sink);

  AccountHandle(const AccountHandle&) = delete;
  AccountHandle& operator=(const AccountHandle&) = delete;

  // Never changes, so it is read without a lock.
  [[nodiscard]] const DeviceIdentity& identity() const { return identity_; }

  // Copies of the guarded state.
  [[nodiscard]] AccountLog log() const;
  [[nodiscard]] std::vector<Entry> entries() const;
  [[nodiscard]] bool is_member(const Key32& noise_key) const;
  // The platform text of the first member with that Noise key.
  [[nodiscard]] std::optional<std::string> member_platform(const Key32& noise_key) const;
  [[nodiscard]] std::string account_tag() const;
  [[nodiscard]] std::optional<Hash32> confirmed_head() const;

  // Takes a list from the account service (from the root, or following this
  // log's head); stores the resulting log, records the confirmed head and
  // tells the listeners.
  MergeOutcome merge(std::span<const Entry> received, bool from_root);

  // Takes a peer's entry list; returns how many entries were added. A peer's
  // entries never change the confirmed head.
  std::size_t absorb(std::span<const Entry> received);

  // Registers a weak reference to the listener; the caller keeps it alive.
  void add_listener(const std::shared_ptr<LogListener>& listener);
  // Calls every registered listener that is still alive, in registration
  // order, with none of the handle's locks held.
  void notify_listeners();

 private:
  AccountHandle(DeviceIdentity identity, AccountLog log, std::optional<Hash32> confirmed, LogSink log_sink,
                HeadSink head_sink);

  const DeviceIdentity identity_;
  const LogSink log_sink_;
  const HeadSink head_sink_;

  mutable Guarded<std::vector<std::weak_ptr<LogListener>>> listeners_{"listeners"};
  mutable Guarded<AccountLog> log_;
  mutable Guarded<std::optional<Hash32>> confirmed_;
};

}  // namespace pavrel
