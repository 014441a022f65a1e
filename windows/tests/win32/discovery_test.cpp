#include "pavrel/windows/discovery.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::discovery_test {
namespace {

TEST(Discovery, BrowsingNeverFailsTowardsTheApp) {
  // Under Wine the DNS-SD functions are missing: nothing is ever found, and
  // nothing breaks.
  Discovery discovery = Discovery::start("0123456789abcdef", "11111111-1111-4111-8111-111111111111");
  discovery.resolve_again();
  const auto hosts = discovery.list_hosts();
  for (const DiscoveredHost& host : hosts) EXPECT_NE(host.id, "11111111-1111-4111-8111-111111111111");
}

}  // namespace
}  // namespace pavrel::win::discovery_test
