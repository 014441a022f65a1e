#pragma once
// What the benchmarks that connect a viewer to a host share: computers made
// from fixed seeds, one account holding a viewer and a host, and a port for
// a listener.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::bench {

using testing::identity;

// A root (9) that added the viewer (1) and the host (2), each with its handle.
struct Accounts {
  std::shared_ptr<AccountHandle> viewer;
  std::shared_ptr<AccountHandle> host;
};
Accounts accounts();

// The same account with `viewers` viewers (at least one), each a computer
// of its own: the first is the viewer above, the others are made from 10,
// 11, ... and added after the host. Viewers that are one computer hold no
// more sessions at once than the host lets a computer hold.
struct ManyViewers {
  std::vector<std::shared_ptr<AccountHandle>> viewers;
  std::shared_ptr<AccountHandle> host;
};
ManyViewers accounts_with_viewers(std::size_t viewers);

// A port free a moment ago, outside the host's own range from 47900.
std::uint16_t free_port();

}  // namespace pavrel::bench
