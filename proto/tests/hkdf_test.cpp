#include "pavrel/proto/hkdf.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace pavrel::hkdf_test {
namespace {

std::vector<std::uint8_t> hex(const std::string& text) {
  if (text.empty()) return {};
  std::vector<std::uint8_t> out(text.size() / 2);
  size_t length = 0;
  sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr);
  out.resize(length);
  return out;
}

// Consecutive byte values from..to-1 as hex, as RFC 5869's long case uses.
std::string range_hex(int from, int to) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (int b = from; b < to; ++b) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The SHA-256 test cases of RFC 5869, appendix A.
TEST(Hkdf, MatchesRfc5869) {
  struct Case {
    const char* name;
    std::string ikm, salt, info;
    std::size_t length;
    std::string okm;
  };
  const Case cases[] = {
      {"A.1 basic", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "000102030405060708090a0b0c",
       "f0f1f2f3f4f5f6f7f8f9", 42,
       "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
      {"A.2 long inputs", range_hex(0x00, 0x50), range_hex(0x60, 0xb0), range_hex(0xb0, 0x100), 82,
       "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da3275600c2f09b8"
       "367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
      {"A.3 no salt, no info", "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "", "", 42,
       "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hkdf_sha256(hex(c.salt), hex(c.ikm), hex(c.info), c.length), hex(c.okm)) << c.name;
  }
}

TEST(Hkdf, ShorterOutputIsAPrefixOfLonger) {
  const auto ikm = hex("0b0b0b0b");
  const auto longer = hkdf_sha256({}, ikm, {}, 64);
  const auto shorter = hkdf_sha256({}, ikm, {}, 33);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), longer.begin()));
}

TEST(HkdfDeathTest, MoreThan255BlocksEndsTheProgramInEveryBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto ikm = hex("0b0b0b0b");
  EXPECT_EQ(hkdf_sha256({}, ikm, {}, 255 * 32).size(), 255u * 32);
  EXPECT_DEATH((void)hkdf_sha256({}, ikm, {}, 255 * 32 + 1), "255 blocks");
}

}  // namespace
}  // namespace pavrel::hkdf_test
