#include "pavrel/core/host/host_server.hpp"

#include <algorithm>
#include <atomic>
#include <utility>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/host/host_connection.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/files/file_receiver.hpp"
#include "pavrel/core/fresh_folder.hpp"

namespace pavrel {
namespace {

using namespace std::chrono_literals;

constexpr auto kIdleLook = 50ms;    // nothing was waiting to be accepted
constexpr auto kErrorLook = 100ms;  // the accept failed
constexpr auto kStopGrace = 1s;     // for sessions to say bye on their own

}  // namespace

void run_accept_loop(os::Listener listener, const ServerParts& parts, bool web) {
  if (!listener.set_nonblocking()) return;
  auto startup = std::make_shared<std::atomic<std::uint32_t>>(0);
  auto places = std::make_shared<AddressPlaces>();
  for (;;) {
    if (parts.registry->stopping()) return;
    auto accepted = listener.accept();
    if (!accepted) {
      if (accepted.error().kind != IoKind::WouldBlock) {
        std::this_thread::sleep_for(kErrorLook);
      } else if (!listener.wait_for_connection(kIdleLook)) {
        // Waiting for the next connection, rather than sleeping blindly,
        // lets a viewer in at once; the stop is still seen within 50 ms.
        std::this_thread::sleep_for(kIdleLook);
      }
      continue;
    }
    // Strangers on one address take at most a few of the places, so that
    // they cannot lock everyone else out until the handshake deadline.
    AddressPlaces::Key address{};
    if (auto peer = accepted->peer_address()) {
      if (auto ip = os::ip_and_port(*peer)) address = AddressPlaces::key_of(ip->ip);
    }
    if (startup->fetch_add(1) >= kStartupLimit) {
      startup->fetch_sub(1);
      continue;  // closed without a word as `accepted` goes
    }
    if (!places->take(address)) {
      startup->fetch_sub(1);
      continue;
    }
    StartupSlot slot(startup, places, address);  // from here on the places are given back once
    auto second = accepted->duplicate();
    if (!second) continue;
    const std::uint64_t id = parts.registry->enter(std::move(*second));
    auto connection =
        try_start_thread(run_connection, ConnectionContext{std::move(*accepted), parts.account, parts.backend,
                                                           parts.options, parts.shared, web, std::move(slot),
                                                           parts.registry, id});
    if (!connection) {
      // The system has no thread for it: the connection is closed without a
      // word (its context, with its socket and start-up place, went with the
      // refused start) and the host serves on.
      parts.registry->remove(id);
      if (parts.options.activity) {
        parts.options.activity(HostActivity::ConnectionFailed{connection.error().message()});
      }
      continue;
    }
    parts.registry->keep_thread(id, std::move(*connection));
  }
}

std::optional<std::thread> spawn_accept_thread(const ServerParts& parts, std::optional<os::Listener> listener,
                                               bool web) {
  if (!listener) return std::nullopt;
  // The thread holds its own copy of the parts until the loop returns. It
  // is this computer's own start of sharing, asked by no peer.
  return start_thread(run_accept_loop, std::move(*listener), parts, web);
}

HostServer::HostServer(std::vector<std::thread> accept_threads, std::shared_ptr<ConnectionRegistry> registry,
                       std::shared_ptr<const Clock> clock, std::shared_ptr<HostShared> shared)
    : accept_threads_(std::move(accept_threads)),
      registry_(std::move(registry)),
      clock_(std::move(clock)),
      shared_(std::move(shared)) {}

HostServer& HostServer::operator=(HostServer&& other) noexcept {
  if (this != &other) {
    stop(kSharingStopped);
    accept_threads_ = std::move(other.accept_threads_);
    registry_ = std::move(other.registry_);
    clock_ = std::move(other.clock_);
    shared_ = std::move(other.shared_);
  }
  return *this;
}

HostServer::~HostServer() { stop(kSharingStopped); }

void HostServer::stop(const std::string& text) {
  if (accept_threads_.empty()) return;
  std::vector<std::thread> accepting = std::move(accept_threads_);
  accept_threads_.clear();

  auto connections = registry_->begin_stop(text);
  for (std::thread& thread : accepting) thread.join();
  // A connection accepted as the stop began keeps its thread's handle only
  // after begin_stop took the others: left there, it would be joined by
  // nobody, and its thread would end the registry holding its own handle.
  for (auto& late : registry_->take_threads()) connections.push_back(std::move(late));

  std::vector<std::uint64_t> ids;
  ids.reserve(connections.size());
  for (const auto& [id, thread] : connections) ids.push_back(id);
  if (!ids.empty()) {
    const Clock& clock = clock_ ? *clock_ : *system_clock();
    (void)registry_->wait_until_gone(ids, clock, clock.now() + kStopGrace);
  }
  registry_->shut_all();
  for (auto& [id, thread] : connections) thread.join();
  registry_->join_ended();
}

void HostServer::shut_down(const std::string& text) && {
  HostServer server = std::move(*this);
  server.stop(text);
}

HostServer start_host_server(HostListeners listeners, std::shared_ptr<AccountHandle> account,
                             std::shared_ptr<PlatformBackend> backend, HostOptions options) {
  auto folders = backend->file_folders();
  auto clock = options.clock;
  ServerParts parts{std::move(account), std::move(backend), std::move(options), std::make_shared<HostShared>(clock),
                    std::make_shared<ConnectionRegistry>()};
  std::vector<std::thread> threads;
  if (auto lan = spawn_accept_thread(parts, std::move(listeners.lan), false)) threads.push_back(std::move(*lan));
  if (auto web = spawn_accept_thread(parts, std::move(listeners.web), true)) threads.push_back(std::move(*web));
  // The sweep of leftovers is the server's too: stopping waits for it, so it
  // never outlives what it reads (the file calls, the folders).
  // Part of this computer's own start of sharing, asked by no peer.
  if (folders) threads.push_back(start_thread(clean_file_folders, *folders, std::chrono::system_clock::now()));
  return HostServer(std::move(threads), parts.registry, std::move(clock), parts.shared);
}

void clean_file_folders(const FileFolders& folders, std::chrono::system_clock::time_point cut_off) {
  sweep_stale_folders(folders.pasted);
  sweep_stale_folders(folders.offered);
  sweep_partial_files(folders.downloads, cut_off);
}

}  // namespace pavrel
