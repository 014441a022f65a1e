#include "pavrel/windows/ip_address_text.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::ip_address_text_test {
namespace {

using V6 = std::array<std::uint8_t, 16>;

TEST(IpAddressText, Ipv4IsDottedDecimalInNetworkOrder) {
  EXPECT_EQ(ipv4_text({192, 168, 1, 20}), "192.168.1.20");
  EXPECT_EQ(ipv4_text({0, 0, 0, 0}), "0.0.0.0");
  EXPECT_EQ(ipv4_text({255, 255, 255, 255}), "255.255.255.255");
}

TEST(IpAddressText, Ipv6FollowsRfc5952) {
  struct Case {
    V6 address;
    const char* text;
  } const cases[] = {
      {V6{}, "::"},
      {V6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {V6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1a, 0x2b, 0xff, 0xfe, 0x3c, 0x4d, 0x5e}, "fe80::21a:2bff:fe3c:4d5e"},
      // A lone zero field is written as 0, never as "::".
      {V6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:1:1:1:1"},
      // Of two runs of equal length, the first is shortened.
      {V6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
      // The longer run wins wherever it stands.
      {V6{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
      {V6{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "2001:db8::"},
      {V6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, "::ffff:192.0.2.1"},
      {V6{0xAB, 0xCD, 0x00, 0x0F, 0x0F, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00}, "abcd:f:f00::1000"},
      {V6{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6}, "2001:db8:1:2:3:4:5:6"},
  };
  for (const Case& c : cases) EXPECT_EQ(ipv6_text(c.address), c.text);
}

}  // namespace
}  // namespace pavrel::win::ip_address_text_test
