#include "pavrel/testing/bench_accounts.hpp"

#include <optional>

#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_log.hpp"

namespace pavrel::bench {

Accounts accounts() {
  const auto root = identity(9);
  const auto viewer_id = identity(1);
  const auto host_id = identity(2);
  AccountLog log = AccountLog::new_root("a@example.com", root, "root", "windows", 1'700'000'000);
  for (const auto* computer : {&viewer_id, &host_id}) {
    (void)log.apply(log.sign_add(root, Member::from_identity(*computer, "computer", "windows"), 1'700'000'001));
  }
  return {AccountHandle::create(viewer_id, log, std::nullopt, {}, {}),
          AccountHandle::create(host_id, log, std::nullopt, {}, {})};
}

std::uint16_t free_port() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    auto probe = os::Listener::open_any(os::ListenFamily::ipv4, 0);
    if (!probe) continue;
    auto port = probe->local_port();
    if (port && *port != 0 && (*port < 47900 || *port > 47910)) return *port;
  }
  return 40000;
}

}  // namespace pavrel::bench
