#include "pavrel/windows/integrity_level.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::integrity_level_test {
namespace {

TEST(IntegrityLevel, OwnLevelFallsBackToMedium) {
  EXPECT_EQ(own_integrity_level(std::nullopt), 0x2000u);
  EXPECT_EQ(own_integrity_level(0x3000), 0x3000u);
  EXPECT_EQ(own_integrity_level(0x1000), 0x1000u);
}

TEST(IntegrityLevel, MoreTrusted) {
  struct Case {
    std::uint32_t own;
    IntegrityReading other;
    bool more_trusted;
  };
  const Case cases[] = {
      {0x2000, {true, 0x3000}, true},     // an administrator's window
      {0x2000, {true, 0x4000}, true},     // a system process
      {0x2000, {true, 0x2000}, false},
      {0x2000, {true, 0x2100}, true},     // medium-plus
      {0x2000, {true, 0x1000}, false},
      {0x3000, {true, 0x3000}, false},    // both elevated
      {0x3000, {true, 0x2000}, false},
      {0x2000, {true, std::nullopt}, true},   // opened but would not say
      {0x4000, {true, std::nullopt}, true},
      {0x2000, {false, std::nullopt}, false}, // couldn't be opened: let through
      {0x2000, {false, 0x4000}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_more_trusted(c.own, c.other), c.more_trusted) << std::hex << c.own;
  }
}

TEST(IntegrityLevel, LabelBufferSize) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 8}, {1, 8}, {8, 8}, {9, 16}, {20, 24}, {28, 32}, {32, 32}};
  for (const auto& [asked, size] : cases) EXPECT_EQ(integrity_label_buffer_size(asked), size) << asked;
}

}  // namespace
}  // namespace pavrel::win::integrity_level_test
