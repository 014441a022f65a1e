#pragma once
// The host server's table of accepted connections, so that stopping can
// reach every session and shut every socket; the place a connection holds
// in its listener's count of connections still starting up; and the place
// a session holds among those of its admitted computer.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/read_budget.hpp"
#include "pavrel/core/host/session_input.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

// One accept loop's places per remote address, so that strangers on one
// address cannot hold every place of the listener: each address (its IP
// bytes) holds at most kPerAddress.
class AddressPlaces {
 public:
  static constexpr std::uint32_t kPerAddress = 4;
  // An address in its IPv6 form; an IPv4 one as ::ffff:a.b.c.d, which is
  // how a dual-stack listener sees it anyway.
  using Key = std::array<std::uint8_t, 16>;

  // The key of an IP address of 4 or 16 bytes; all zero for anything else.
  static Key key_of(std::span<const std::uint8_t> ip);

  // Whether the address may hold one more place; when it may, the place is
  // counted.
  bool take(const Key& address);
  void give_back(const Key& address);
  // The places the address holds now.
  std::uint32_t held(const Key& address);

 private:
  Guarded<std::map<Key, std::uint32_t>> held_{"start-up places"};
};

// One accept loop's count of its connections in start-up. The place is given
// back exactly once: by attach on the way in, or when the slot is dropped on
// the way out of a connection that ended before.
class StartupSlot {
 public:
  StartupSlot() = default;
  // Takes a place that the accept loop has already counted.
  explicit StartupSlot(std::shared_ptr<std::atomic<std::uint32_t>> count) : count_(std::move(count)) {}
  // And the place its address already took among the address's own.
  StartupSlot(std::shared_ptr<std::atomic<std::uint32_t>> count, std::shared_ptr<AddressPlaces> places,
              AddressPlaces::Key address)
      : count_(std::move(count)), places_(std::move(places)), address_(address) {}
  StartupSlot(StartupSlot&&) noexcept = default;
  StartupSlot& operator=(StartupSlot&& other) noexcept {
    if (this != &other) {
      release();
      count_ = std::move(other.count_);
      places_ = std::move(other.places_);
      address_ = other.address_;
    }
    return *this;
  }
  ~StartupSlot() { release(); }

  void release() {
    if (auto places = std::move(places_)) places->give_back(address_);
    if (auto count = std::move(count_)) count->fetch_sub(1);
  }

 private:
  std::shared_ptr<std::atomic<std::uint32_t>> count_;
  std::shared_ptr<AddressPlaces> places_;
  AddressPlaces::Key address_{};
};

// What a session holds for its viewer: what it read and has not handled,
// and what it queued and has not written; a look at its load.
struct SessionLoad {
  std::shared_ptr<ReadBudget> read;
  ChannelGauge writer;
};

struct ConnectionEntry {
  // None until the session attaches.
  std::optional<Sender<SessionInput>> inbox;
  // A second handle to the connection, only to shut it down when stopping.
  os::Socket socket;
  // None until the accept loop stores it, and again once stopping took it.
  std::optional<std::thread> thread;
  // None until the session attaches.
  std::optional<SessionLoad> load = std::nullopt;
};

class ConnectionRegistry;

// A place among the sessions one admitted computer holds at once; given
// back when dropped.
class ComputerPlace {
 public:
  ComputerPlace(ConnectionRegistry& registry, const Key32& computer) : registry_(&registry), computer_(computer) {}
  ComputerPlace(ComputerPlace&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)), computer_(other.computer_) {}
  ComputerPlace& operator=(ComputerPlace&&) = delete;
  ComputerPlace(const ComputerPlace&) = delete;
  ComputerPlace& operator=(const ComputerPlace&) = delete;
  ~ComputerPlace();

 private:
  ConnectionRegistry* registry_;
  Key32 computer_;
};

class ConnectionRegistry {
 public:
  struct State {
    std::optional<std::string> notice;  // set once the server stops
    std::map<std::uint64_t, ConnectionEntry> entries;
    std::uint64_t next_id = 0;  // the last id given
    // Threads of connections that have left, for another thread to join.
    std::vector<std::thread> ended;
    // The sessions each admitted computer holds, by its device key; a
    // computer without any is not in it.
    std::map<Key32, std::uint32_t> computers;
  };

  // Right after the viewer's hello has been answered: gives the start-up
  // place back, then lets the server reach the session through its inbox. A
  // server already stopping tells the session its notice at once, ahead of
  // anything the viewer sent.
  void attach(StartupSlot slot, std::uint64_t id, Sender<SessionInput> inbox, SessionLoad load);

  // Takes the connection's entry out and, in the same step, keeps its
  // thread's handle among the ended ones (it runs on the connection's own
  // thread, which cannot join itself); then closes its socket handle and
  // drops its inbox sender.
  void remove(std::uint64_t id);

  // A place for one more session of the computer, or none when it holds
  // `limit` already.
  std::optional<ComputerPlace> take_computer_place(const Key32& computer, std::uint32_t limit);
  // Gives a place back; ComputerPlace's end calls it.
  void give_back_computer_place(const Key32& computer);

  // Whether the server has begun to stop.
  bool stopping();
  // An accepted connection, with a second handle to its socket; gives its
  // id, one more than the last.
  std::uint64_t enter(os::Socket socket);
  // Keeps the connection thread's handle in its entry; a connection that
  // has already ended took its entry with it, and its thread is joined here,
  // with those of every connection that has left since the last call.
  void keep_thread(std::uint64_t id, std::thread thread);
  // Joins the threads of the connections that have left; the last step of
  // stopping.
  void join_ended();
  // The first step of stopping: keeps the notice, tells it to every attached
  // session ahead of what its viewer sent (a session that has ended is
  // skipped) and takes out every kept thread handle, with its connection's
  // id.
  std::vector<std::pair<std::uint64_t, std::thread>> begin_stop(const std::string& notice);
  // Takes out every thread handle kept since, with its connection's id: once
  // the accept loops have ended, those of connections they accepted while
  // the stop began.
  std::vector<std::pair<std::uint64_t, std::thread>> take_threads();
  // Waits, on the clock, until none of the connections is entered any more
  // or the deadline has passed; gives whether they all left.
  bool wait_until_gone(const std::vector<std::uint64_t>& ids, const Clock& clock, Clock::Instant deadline);
  // Shuts every entered connection's socket down both ways; errors are
  // ignored.
  void shut_all();

  Guarded<State>::Lock lock() { return state_.lock(); }

 private:
  [[nodiscard]] bool any_entered(const std::vector<std::uint64_t>& ids);

  Guarded<State> state_{"connections"};
  // Wakes a stop that waits for connections to leave. Never taken while
  // "connections" is held.
  Guarded<std::monostate> left_{"connections left"};
  std::condition_variable left_cv_;
};

}  // namespace pavrel
