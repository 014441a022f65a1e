#include "pavrel/core/host/connection_registry.hpp"

namespace pavrel {

void ConnectionRegistry::attach(StartupSlot slot, std::uint64_t id, Sender<SessionInput> inbox) {
  slot.release();
  auto held = state_.lock();
  if (held->notice) inbox.send(SessionInput::Notice{*held->notice});
  auto entry = held->entries.find(id);
  if (entry == held->entries.end()) return;  // the sender is dropped
  entry->second.inbox.reset();
  entry->second.inbox.emplace(std::move(inbox));
}

void ConnectionRegistry::remove(std::uint64_t id) {
  std::optional<ConnectionEntry> taken;
  {
    auto held = state_.lock();
    auto entry = held->entries.find(id);
    if (entry == held->entries.end()) return;
    taken.emplace(std::move(entry->second));
    held->entries.erase(entry);
  }
  taken->socket.close();
  taken->inbox.reset();
  // This runs on the connection's own thread: its handle can only let go.
  if (taken->thread && taken->thread->joinable()) taken->thread->detach();
}

}  // namespace pavrel
