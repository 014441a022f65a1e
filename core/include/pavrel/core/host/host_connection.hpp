#pragma once
// A connection thread of the host, from the accepted socket until the
// session loop has ended: handshake and admission, the viewer's hello, the
// refusals that end a connection with a bye, the host's own hello, the
// reader and writer threads, the registry and account listeners, and the
// activity reports of a viewer that arrives, leaves or fails.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pavrel/core/host/connection_registry.hpp"
#include "pavrel/core/host/host_options.hpp"
#include "pavrel/core/host/host_shared.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

class AccountHandle;

// Everything a connection thread is started with; it owns it.
struct ConnectionContext {
  os::Socket socket;  // accepted, blocking
  std::shared_ptr<AccountHandle> account;
  std::shared_ptr<PlatformBackend> backend;
  HostOptions options;
  std::shared_ptr<HostShared> shared;
  bool web = false;  // came in on the web relay's listener
  StartupSlot slot;
  std::shared_ptr<ConnectionRegistry> registry;
  std::uint64_t id = 0;
};

// The connection thread's body: the session, then the registry entry's
// removal, then the report of a connection that failed before its session.
void run_connection(ConnectionContext context);

// Nothing once the session loop has begun; an error means the connection
// failed before it.
ConnResult<void> run_host_session(ConnectionContext& context);

// The bye text for a viewer speaking another protocol version.
std::string describe_version_mismatch(const Hello& own, std::uint32_t viewer_version);

// Why a viewer may not come this way, or nothing.
std::optional<std::string> check_web_access(const AccountHandle& account, const Key32& viewer_key, bool allow_web,
                                            bool web);

inline constexpr const char* kTooManyFromOneComputer = "This computer already has too many connections from yours.";

inline constexpr const char* kRemovedFromAccount =
    "This computer was removed from your account. Sign in to add it again.";

}  // namespace pavrel
