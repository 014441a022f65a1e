#include "pavrel/testing/bench_accounts.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_log.hpp"

namespace pavrel::bench {

Accounts accounts() {
  ManyViewers made = accounts_with_viewers(1);
  return {std::move(made.viewers.front()), std::move(made.host)};
}

ManyViewers accounts_with_viewers(std::size_t viewers) {
  const auto root = identity(9);
  const auto host_id = identity(2);
  std::vector<DeviceIdentity> viewer_ids{identity(1)};
  for (std::size_t i = 1; i < viewers; ++i) viewer_ids.push_back(identity(static_cast<std::uint8_t>(9 + i)));
  AccountLog log = AccountLog::new_root("a@example.com", root, "root", "windows", 1'700'000'000);
  std::vector<const DeviceIdentity*> added{&viewer_ids.front(), &host_id};
  for (std::size_t i = 1; i < viewer_ids.size(); ++i) added.push_back(&viewer_ids[i]);
  for (const DeviceIdentity* computer : added) {
    (void)log.apply(log.sign_add(root, Member::from_identity(*computer, "computer", "windows"), 1'700'000'001));
  }
  ManyViewers made;
  for (const DeviceIdentity& viewer : viewer_ids) {
    made.viewers.push_back(AccountHandle::create(viewer, log, std::nullopt, {}, {}));
  }
  made.host = AccountHandle::create(host_id, log, std::nullopt, {}, {});
  return made;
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
