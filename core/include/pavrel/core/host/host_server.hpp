#pragma once
// The host server: one accept thread per listener, each starting a
// connection thread per viewer and holding back strangers beyond its
// start-up limit; the registry that reaches every connection; and the
// orderly stop that tells every viewer why sharing ended. Also the one-off
// clean-up of the file folders that earlier runs left behind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/core/host/connection_registry.hpp"
#include "pavrel/core/host/host_listeners.hpp"
#include "pavrel/core/host/host_options.hpp"
#include "pavrel/core/host/host_shared.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/os/socket.hpp"

namespace pavrel {

class AccountHandle;

// How many connections of one listener may be accepted but not yet attached
// (still in the handshake, admission or greeting) at once.
// One remote address holds at most AddressPlaces::kPerAddress of them.
inline constexpr std::uint32_t kStartupLimit = 32;

inline constexpr const char* kSharingStopped = "Sharing stopped.";

// What every accept thread of one server, and through it every connection,
// shares.
struct ServerParts {
  std::shared_ptr<AccountHandle> account;
  std::shared_ptr<PlatformBackend> backend;
  HostOptions options;
  std::shared_ptr<HostShared> shared;
  std::shared_ptr<ConnectionRegistry> registry;
};

// Accepts without blocking until the server stops: each connection is
// entered in the registry and served on a thread of its own; one beyond the
// start-up limit, or beyond its address's share of it, is closed without a
// word. Returns when the server stops or
// when the listener cannot be made non-blocking; the listener is closed then.
// The accept thread's body.
void run_accept_loop(os::Listener listener, const ServerParts& parts, bool web);

// Starts an accept thread on the listener; nothing without one.
std::optional<std::thread> spawn_accept_thread(const ServerParts& parts, std::optional<os::Listener> listener,
                                               bool web);

class HostServer {
 public:
  HostServer(std::vector<std::thread> accept_threads, std::shared_ptr<ConnectionRegistry> registry,
             std::shared_ptr<const Clock> clock, std::shared_ptr<HostShared> shared = nullptr);
  HostServer(HostServer&&) noexcept = default;
  HostServer& operator=(HostServer&& other) noexcept;
  HostServer(const HostServer&) = delete;
  HostServer& operator=(const HostServer&) = delete;
  // Stops with "Sharing stopped." unless stopped before.
  ~HostServer();

  // The orderly stop; only the first call does anything. Every session is
  // told the text (its viewer gets it as the reason of bye), the accept
  // threads end, the connections get a second to finish, the rest have
  // their sockets shut, and every connection thread taken is joined.
  void stop(const std::string& text);
  // Stops with the text and lets the server go; nothing more is said.
  void shut_down(const std::string& text) &&;

  [[nodiscard]] const std::shared_ptr<ConnectionRegistry>& registry() const { return registry_; }
  // What the server's sessions share: among it the files on offer.
  [[nodiscard]] const std::shared_ptr<HostShared>& shared() const { return shared_; }

 private:
  std::vector<std::thread> accept_threads_;  // network, then web, then the sweep of leftovers
  std::shared_ptr<ConnectionRegistry> registry_;
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<HostShared> shared_;
};

// Consumes the listeners and starts the server; it cannot fail. When the
// platform knows the file folders, their leftovers from earlier runs are
// cleaned on a thread of its own, which start-up does not wait for and the
// stop joins.
HostServer start_host_server(HostListeners listeners, std::shared_ptr<AccountHandle> account,
                             std::shared_ptr<PlatformBackend> backend, HostOptions options);

// Removes stale pasted and offered folders, and the partial files of
// transfers that ended before the cut-off (the server's start) in the
// downloads folder; every failure is skipped.
void clean_file_folders(const FileFolders& folders, std::chrono::system_clock::time_point cut_off);

}  // namespace pavrel
