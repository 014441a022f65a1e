#include "pavrel/core/relay/relay_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::relay_url_test {
namespace {

struct UrlCase {
  const char* url;
  std::optional<RelayUrl> expected;
};

TEST(RelayUrl, TakesOnlyWssUrlsWithAHost) {
  const std::vector<UrlCase> cases = {
      {"wss://relay.pavrel.app/host/wait", RelayUrl{"relay.pavrel.app", 443, "/host/wait", "relay.pavrel.app", false}},
      {"WSS://relay.example:8443/r/pair/ab",
       RelayUrl{"relay.example", 8443, "/r/pair/ab", "relay.example:8443", false}},
      {"wss://127.0.0.1:9000/wait", RelayUrl{"127.0.0.1", 9000, "/wait", "127.0.0.1:9000", true}},
      {"wss://[::1]:9000/wait", RelayUrl{"::1", 9000, "/wait", "[::1]:9000", true}},
      {"wss://relay.example", RelayUrl{"relay.example", 443, "/", "relay.example", false}},
      {"wss://relay.example?x=1", RelayUrl{"relay.example", 443, "/?x=1", "relay.example", false}},
      {"wss://relay.example/wait#part", RelayUrl{"relay.example", 443, "/wait", "relay.example", false}},
      {"wss://1.2.3/wait", RelayUrl{"1.2.3", 443, "/wait", "1.2.3", false}},
      // Plain WebSocket would carry the ticket in the clear, even on loopback.
      {"ws://relay.example/wait", std::nullopt},
      {"ws://127.0.0.1:9000/wait", std::nullopt},
      {"https://relay.example/wait", std::nullopt},
      {"relay.example/wait", std::nullopt},
      {"wss:///wait", std::nullopt},
      {"wss://user@relay.example/wait", std::nullopt},
      {"wss://relay.example:/wait", std::nullopt},
      {"wss://relay.example:0/wait", std::nullopt},
      {"wss://relay.example:65536/wait", std::nullopt},
      {"wss://relay.example:80a/wait", std::nullopt},
      {"wss://[::1/wait", std::nullopt},
      {"wss://rel ay.example/wait", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_relay_url(c.url), c.expected) << c.url;
  }
}

TEST(RelayUrl, TheTicketGoesAfterTheSubProtocol) {
  EXPECT_EQ(relay_protocol_header("abc.DEF-123"), "pavrel.relay.1, abc.DEF-123");
  EXPECT_EQ(relay_protocol_header("with\ttab"), "pavrel.relay.1, with\ttab");
  EXPECT_EQ(relay_protocol_header(""), "pavrel.relay.1, ");
  for (const std::string& bad : {std::string("a\r\nb"), std::string("a\nb"), std::string("a\x7f"),
                                std::string("a\0b", 3), std::string("\x1b")}) {
    EXPECT_EQ(relay_protocol_header(bad), std::nullopt);
  }
}

}  // namespace
}  // namespace pavrel::relay_url_test
