#pragma once
// The host server's table of accepted connections, so that stopping can
// reach every session and shut every socket; and the place a connection
// holds in its listener's count of connections still starting up.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/session_input.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel {

// One accept loop's count of its connections in start-up. The place is given
// back exactly once: by attach on the way in, or when the slot is dropped on
// the way out of a connection that ended before.
class StartupSlot {
 public:
  StartupSlot() = default;
  // Takes a place that the accept loop has already counted.
  explicit StartupSlot(std::shared_ptr<std::atomic<std::uint32_t>> count) : count_(std::move(count)) {}
  StartupSlot(StartupSlot&&) noexcept = default;
  StartupSlot& operator=(StartupSlot&& other) noexcept {
    if (this != &other) {
      release();
      count_ = std::move(other.count_);
    }
    return *this;
  }
  ~StartupSlot() { release(); }

  void release() {
    if (auto count = std::move(count_)) count->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<std::uint32_t>> count_;
};

struct ConnectionEntry {
  // None until the session attaches.
  std::optional<Sender<SessionInput>> inbox;
  // A second handle to the connection, only to shut it down when stopping.
  os::Socket socket;
  // None until the accept loop stores it, and again once stopping took it.
  std::optional<std::thread> thread;
};

class ConnectionRegistry {
 public:
  struct State {
    std::optional<std::string> notice;  // set once the server stops
    std::map<std::uint64_t, ConnectionEntry> entries;
    std::uint64_t next_id = 0;  // the last id given
  };

  // Right after the viewer's hello has been answered: gives the start-up
  // place back, then lets the server reach the session through its inbox. A
  // server already stopping tells the session its notice at once.
  void attach(StartupSlot slot, std::uint64_t id, Sender<SessionInput> inbox);

  // Takes the connection's entry out, closes its socket handle, drops its
  // inbox sender and lets its thread run on without joining it.
  void remove(std::uint64_t id);

  Guarded<State>::Lock lock() { return state_.lock(); }

 private:
  Guarded<State> state_{"connections"};
};

}  // namespace pavrel
