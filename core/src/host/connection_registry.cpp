#include "pavrel/core/host/connection_registry.hpp"

#include <algorithm>
#include <chrono>

namespace pavrel {

AddressPlaces::Key AddressPlaces::key_of(std::span<const std::uint8_t> ip) {
  Key key{};
  if (ip.size() == key.size()) {
    std::copy(ip.begin(), ip.end(), key.begin());
  } else if (ip.size() == 4) {
    key[10] = 0xFF;
    key[11] = 0xFF;
    std::copy(ip.begin(), ip.end(), key.begin() + 12);
  }
  return key;
}

bool AddressPlaces::take(const Key& address) {
  auto held = held_.lock();
  std::uint32_t& count = (*held)[address];
  if (count >= kPerAddress) return false;
  ++count;
  return true;
}

void AddressPlaces::give_back(const Key& address) {
  auto held = held_.lock();
  auto found = held->find(address);
  if (found == held->end()) return;
  // An address without places leaves the table, which so stays as small as
  // the connections in start-up.
  if (--found->second == 0) held->erase(found);
}

std::uint32_t AddressPlaces::held(const Key& address) {
  auto held = held_.lock();
  auto found = held->find(address);
  return found == held->end() ? 0 : found->second;
}

void ConnectionRegistry::attach(StartupSlot slot, std::uint64_t id, Sender<SessionInput> inbox, SessionLoad load) {
  slot.release();
  auto held = state_.lock();
  if (held->notice) inbox.send_first(SessionInput::Notice{*held->notice});
  auto entry = held->entries.find(id);
  if (entry == held->entries.end()) return;  // the sender is dropped
  entry->second.inbox.reset();
  entry->second.inbox.emplace(std::move(inbox));
  entry->second.load.emplace(std::move(load));
}

void ConnectionRegistry::remove(std::uint64_t id) {
  std::optional<ConnectionEntry> taken;
  {
    auto held = state_.lock();
    auto entry = held->entries.find(id);
    if (entry == held->entries.end()) return;
    taken.emplace(std::move(entry->second));
    held->entries.erase(entry);
    // This runs on the connection's own thread, which cannot join itself:
    // its handle waits for the accept loop or the stop to join it. It moves
    // in the same step as the entry goes, so that a stop that no longer
    // finds the entry finds the handle among the ended ones; moved later, it
    // could come after the stop's last join and be left to nobody, and the
    // registry's end would then end the program.
    if (taken->thread && taken->thread->joinable()) held->ended.push_back(std::move(*taken->thread));
  }
  taken->socket.close();
  taken->inbox.reset();
  {
    auto held = left_.lock();
  }
  left_cv_.notify_all();
}

ComputerPlace::~ComputerPlace() {
  if (registry_) registry_->give_back_computer_place(computer_);
}

std::optional<ComputerPlace> ConnectionRegistry::take_computer_place(const Key32& computer, std::uint32_t limit) {
  auto held = state_.lock();
  std::uint32_t& count = held->computers[computer];
  if (count >= limit) {
    if (count == 0) held->computers.erase(computer);
    return std::nullopt;
  }
  ++count;
  return std::optional<ComputerPlace>(std::in_place, *this, computer);
}

void ConnectionRegistry::give_back_computer_place(const Key32& computer) {
  auto held = state_.lock();
  auto found = held->computers.find(computer);
  if (found == held->computers.end()) return;
  if (--found->second == 0) held->computers.erase(found);
}

bool ConnectionRegistry::stopping() { return state_.lock()->notice.has_value(); }

std::uint64_t ConnectionRegistry::enter(os::Socket socket) {
  auto held = state_.lock();
  const std::uint64_t id = ++held->next_id;
  held->entries.emplace(id, ConnectionEntry{std::nullopt, std::move(socket), std::nullopt});
  return id;
}

void ConnectionRegistry::keep_thread(std::uint64_t id, std::thread thread) {
  std::vector<std::thread> ended;
  {
    auto held = state_.lock();
    ended = std::move(held->ended);
    held->ended.clear();
    auto entry = held->entries.find(id);
    if (entry != held->entries.end()) {
      entry->second.thread.emplace(std::move(thread));
    } else {
      ended.push_back(std::move(thread));  // it has already left
    }
  }
  // The connections that have left are at their end: joining them here keeps
  // only the handles of running ones.
  for (std::thread& done : ended) done.join();
}

void ConnectionRegistry::join_ended() {
  for (;;) {
    std::vector<std::thread> ended;
    {
      auto held = state_.lock();
      ended = std::move(held->ended);
      held->ended.clear();
    }
    if (ended.empty()) return;
    for (std::thread& done : ended) done.join();
  }
}

std::vector<std::pair<std::uint64_t, std::thread>> ConnectionRegistry::begin_stop(const std::string& notice) {
  {
    auto held = state_.lock();
    held->notice = notice;
    for (auto& [id, entry] : held->entries) {
      // Ahead of what the viewer sent: a stop never waits on a backlog.
      if (entry.inbox) (void)entry.inbox->send_first(SessionInput::Notice{notice});
    }
  }
  return take_threads();
}

std::vector<std::pair<std::uint64_t, std::thread>> ConnectionRegistry::take_threads() {
  std::vector<std::pair<std::uint64_t, std::thread>> taken;
  auto held = state_.lock();
  for (auto& [id, entry] : held->entries) {
    if (entry.thread) {
      taken.emplace_back(id, std::move(*entry.thread));
      entry.thread.reset();
    }
  }
  return taken;
}

bool ConnectionRegistry::any_entered(const std::vector<std::uint64_t>& ids) {
  auto held = state_.lock();
  for (const std::uint64_t id : ids) {
    if (held->entries.contains(id)) return true;
  }
  return false;
}

bool ConnectionRegistry::wait_until_gone(const std::vector<std::uint64_t>& ids, const Clock& clock,
                                         Clock::Instant deadline) {
  using namespace std::chrono_literals;
  auto held = left_.lock();
  for (;;) {
    // A removal wakes the wait at once; the 10 ms steps only bound how long
    // a missed wake-up could cost.
    const auto step = std::min(clock.now() + 10ms, deadline);
    if (clock.wait_until(held.native(), left_cv_, step, [&] { return !any_entered(ids); })) return true;
    if (clock.now() >= deadline) return false;
  }
}

void ConnectionRegistry::shut_all() {
  auto held = state_.lock();
  for (auto& [id, entry] : held->entries) (void)entry.socket.shutdown_both();
}

}  // namespace pavrel
