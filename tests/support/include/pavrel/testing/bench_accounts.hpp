#pragma once
// What the benchmarks that connect a viewer to a host share: computers made
// from fixed seeds, one account holding a viewer and a host, and a port for
// a listener.

#include <cstdint>
#include <memory>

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

// A port free a moment ago, outside the host's own range from 47900.
std::uint16_t free_port();

}  // namespace pavrel::bench
