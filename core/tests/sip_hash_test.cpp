#include "pavrel/core/sip_hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pavrel::sip_hash_test {
namespace {

constexpr std::uint64_t kK0 = 0x0706050403020100ULL;
constexpr std::uint64_t kK1 = 0x0f0e0d0c0b0a0908ULL;

std::vector<std::uint8_t> counting(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The published SipHash-2-4 vectors (key 00..0f, message 00..n-1) check the
// rounds and the padding that the 1-3 variant shares.
TEST(SipHash, MatchesThePublishedTwoFourVectors) {
  struct Case {
    std::size_t length;
    std::uint64_t hash;
  };
  for (const auto& c : std::vector<Case>{{0, 0x726fdb47dd0e0e31ULL},
                                         {1, 0x74f839c593dc67fdULL},
                                         {7, 0xab0200f58b01d137ULL},
                                         {8, 0x93f5f5799a932462ULL},
                                         {15, 0xa129ca6149be45e5ULL},
                                         {63, 0x958a324ceb064572ULL}}) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(sip_hash(2, 4, kK0, kK1, counting(c.length)), c.hash);
  }
}

TEST(SipHash, PictureHashPrefixesTheLength) {
  // The same bytes after an explicit length prefix give the same hash.
  const auto picture = counting(21);
  std::vector<std::uint8_t> prefixed{21, 0, 0, 0, 0, 0, 0, 0};
  prefixed.insert(prefixed.end(), picture.begin(), picture.end());
  EXPECT_EQ(picture_hash(picture), sip_hash(1, 3, 0, 0, prefixed));
  EXPECT_NE(picture_hash(picture), sip_hash(1, 3, 0, 0, picture));
  EXPECT_NE(picture_hash(picture), picture_hash(counting(20)));
  EXPECT_NE(picture_hash({}), picture_hash(std::vector<std::uint8_t>{0}));
}

}  // namespace
}  // namespace pavrel::sip_hash_test
