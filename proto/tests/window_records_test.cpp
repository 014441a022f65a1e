#include "pavrel/proto/window_records.hpp"

#include <gtest/gtest.h>

namespace pavrel::window_records_test {
namespace {

TEST(Platform, TextsAndAnyOtherTextAsOther) {
  const std::pair<Platform, std::string_view> named[] = {
      {Platform::macOS, "macOS"}, {Platform::windows, "windows"}, {Platform::linux, "linux"}, {Platform::other, "other"}};
  for (const auto& [platform, text] : named) {
    EXPECT_EQ(platform_text(platform), text);
    EXPECT_EQ(platform_from_text(text), platform);
  }
  for (std::string_view text : {"Windows", "web", "", "macos"}) EXPECT_EQ(platform_from_text(text), Platform::other);
}

}  // namespace
}  // namespace pavrel::window_records_test
