#include "pavrel/core/host/host_activity.hpp"

#include <gtest/gtest.h>

namespace pavrel::host_activity_test {
namespace {

TEST(HostActivity, SizeTexts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 bytes"},
      {999, "999 bytes"},
      {1000, "1 KB"},
      {1536, "1.5 KB"},
      {999'999, "1000 KB"},  // the rounding carries, the unit stays
      {1'000'000, "1 MB"},
      {2'000'000, "2 MB"},
      {1'250'000, "1.2 MB"},  // an exact tie goes to the even digit
      {1'350'000, "1.4 MB"},
      {1'250'000'000, "1.2 GB"},
      {18'446'744'073'709'551'615ULL, "18446744073.7 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(HostActivity, LogLines) {
  using A = HostActivity;
  const std::pair<HostActivity, std::optional<std::string>> cases[] = {
      {A::Connected{"Desk", Platform::macOS}, "Desk connected (macOS)"},
      {A::Connected{"Desk", Platform::other}, "Desk connected (other)"},
      {A::Left{"Desk"}, "Desk left"},
      {A::ConnectionFailed{"The connection timed out."}, "A connection failed: The connection timed out."},
      {A::StreamOpened{"Notes", 7}, "Stream 7 opened"},
      {A::StreamEnded{std::nullopt, 7}, "Stream 7 closed by the viewer"},
      {A::StreamEnded{"This computer locked.", 7}, "Stream 7 ended: This computer locked."},
      {A::FrameSent{1000, 7, true}, std::nullopt},
      {A::TitleBar{7, Rect{0, 0, 100, 30}, {}}, std::nullopt},
      {A::InputRefused{3, InputRefusal::onOtherSpace}, "Stream 3: input refused (OnOtherSpace)"},
      {A::InputRefused{3, InputRefusal::covered, 1},
       "Stream 3: input refused (Covered); 1 more alike since the last line"},
      {A::Clipboard{TransferDirection::sent, {"text", "html"}}, "Clipboard sent: text, html"},
      {A::Clipboard{TransferDirection::received, {}}, "Clipboard received: "},
      {A::Clipboard{TransferDirection::received, {"text"}, 18'446'744'073'709'551'615ULL},
       "Clipboard received: text; 18446744073709551615 more alike since the last line"},
      {A::Files{TransferDirection::received, 1, 10, std::nullopt}, "Received 1 file (10 bytes)"},
      {A::Files{TransferDirection::received, 0, 0, std::nullopt}, "Received 0 files (0 bytes)"},
      {A::Files{TransferDirection::sent, 3, 1'536, std::nullopt}, "Sent 3 files (1.5 KB)"},
      {A::Files{TransferDirection::sent, 3, 1'536, "The disk is full."}, "A file transfer failed: The disk is full."},
  };
  for (const auto& [activity, line] : cases) EXPECT_EQ(activity.text(), line) << line.value_or("(none)");
}

}  // namespace
}  // namespace pavrel::host_activity_test
