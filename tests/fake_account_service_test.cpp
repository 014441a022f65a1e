// The fake account service ends whatever its clients do. A client that keeps
// its connection open and says nothing more (an idle kept-alive connection,
// or half a request) must not hold the service's end: under Wine a program
// killed in the middle of a request left its end of the connection open, a
// shutdown does not wake a receive blocked on Windows, and the test that
// killed the program then waited in the service's end until its time-out.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pavrel/base/io_error.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/testing/fake_account_service.hpp"

namespace pavrel::testing::fake_account_service_test {
namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The reply's head, read until the blank line that ends it; empty when the
// connection ends first.
std::string read_head(os::Socket& socket) {
  std::string got;
  std::uint8_t buffer[512];
  while (got.find("\r\n\r\n") == std::string::npos) {
    auto n = socket.read(buffer);
    if (!n || *n == 0) return {};
    got.append(reinterpret_cast<const char*>(buffer), *n);
  }
  return got;
}

TEST(FakeAccountServiceTest, EndsWhileAClientHoldsItsConnectionOpenAndSilent) {
  struct Case {
    const char* name;
    std::string_view sent;
    bool answered;  // a whole request, whose reply the client reads
  };
  const Case cases[] = {
      {"kept alive after a reply", "GET /api/v1/nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
      {"half a request", "GET /api/v1/nothing HTTP/1.1\r\nHo", false},
      {"nothing sent", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<FakeAccountService> service(std::in_place, FakeAccountService::Options{.plain_http = true});
    const std::uint8_t loopback[4] = {127, 0, 0, 1};
    auto client = os::Socket::connect(os::socket_address(loopback, service->port()), std::chrono::seconds(10));
    ASSERT_TRUE(client.has_value());
    // A bound on the reads below, so that a service that left the connection
    // open fails the row instead of holding it.
    ASSERT_TRUE(client->set_read_timeout(std::chrono::seconds(20)).has_value());
    if (!c.sent.empty()) {
      ASSERT_TRUE(client->write_all(bytes_of(c.sent)).has_value());
    }
    if (c.answered) {
      // The reply came, so the service is reading for the next request.
      EXPECT_NE(read_head(*client).find("HTTP/1.1 "), std::string::npos);
    }
    // The client stays open and silent; the service's end must not wait for it.
    service.reset();
    // Its end of the connection is closed: the client reads the end (or a
    // reset, which says the same), not the end of its wait.
    std::uint8_t rest[64];
    auto n = client->read(rest);
    while (n && *n > 0) n = client->read(rest);
    if (!n) {
      EXPECT_NE(n.error().kind, IoKind::TimedOut) << n.error().message();
      EXPECT_NE(n.error().kind, IoKind::WouldBlock) << n.error().message();
    }
  }
}

}  // namespace
}  // namespace pavrel::testing::fake_account_service_test
