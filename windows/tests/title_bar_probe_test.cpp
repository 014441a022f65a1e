// The title bar search over scripted windows: what each point answers is a
// function of where it is.

#include "pavrel/windows/title_bar_probe.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace pavrel::win::title_bar_probe_test {
namespace {

constexpr std::int64_t kClient = 1;
constexpr std::int64_t kCaption = 2;
constexpr std::int64_t kMinButton = 8;
constexpr std::int64_t kClose = 20;
constexpr std::int64_t kTop = 12;
constexpr std::int64_t kBottom = 15;

TEST(HitClass, EveryAnswerHasAClass) {
  struct Row {
    std::int64_t answer;
    HitClass expected;
  };
  const Row rows[] = {
      {-1, HitClass::Content},  {0, HitClass::Content},   {1, HitClass::Content},   {2, HitClass::Caption},
      {18, HitClass::Caption},  {10, HitClass::Caption},  {11, HitClass::Caption},  {12, HitClass::Caption},
      {13, HitClass::Caption},  {14, HitClass::Caption},  {3, HitClass::Control},   {4, HitClass::Control},
      {5, HitClass::Control},   {6, HitClass::Control},   {7, HitClass::Control},   {8, HitClass::Control},
      {9, HitClass::Control},   {15, HitClass::Control},  {16, HitClass::Control},  {17, HitClass::Control},
      {19, HitClass::Control},  {20, HitClass::Control},  {21, HitClass::Control},  {-2, HitClass::Control},
      {999, HitClass::Control}, {0x10002, HitClass::Control},
  };
  for (const Row& row : rows) EXPECT_EQ(hit_class(row.answer), row.expected) << row.answer;
}

TEST(HitTestLparam, NegativeCoordinatesKeepTheirLowHalves) {
  EXPECT_EQ(hit_test_lparam(0, 0), 0);
  EXPECT_EQ(hit_test_lparam(100, 200), 100 | (200 << 16));
  EXPECT_EQ(hit_test_lparam(-1, 0), 0xFFFF);
  EXPECT_EQ(hit_test_lparam(0, -1), 0xFFFF0000LL);
  EXPECT_EQ(hit_test_lparam(-1920, -50), 0xFFCEF880LL);
  EXPECT_EQ(hit_test_lparam(65536 + 5, 0), 5);
}

// A window at (left, top): caption rows [0, caption_rows) (a top border row
// first when asked), buttons in [button_from, button_to) on the caption.
struct Scripted {
  std::int64_t left = 100;
  std::int64_t top = 50;
  std::int64_t caption_rows = 30;
  std::int64_t button_from = -1;
  std::int64_t button_to = -1;
  std::int64_t fail_after = -1;  // probes answered before the window hangs
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;

  HitTest callable() {
    return [this](std::int64_t x, std::int64_t y) -> std::optional<std::int64_t> {
      asked.emplace_back(x, y);
      if (fail_after >= 0 && static_cast<std::int64_t>(asked.size()) > fail_after) return std::nullopt;
      const std::int64_t dx = x - left;
      const std::int64_t dy = y - top;
      if (dy >= caption_rows) return kClient;
      if (dy == 0) return kTop;
      if (dx >= button_from && dx < button_to) return dx % 2 == 0 ? kMinButton : kClose;
      return kCaption;
    };
  }
};

TEST(ProbeTitleBar, BandAndWidenedClippedControls) {
  Scripted window;
  window.button_from = 360;
  window.button_to = 400;
  const auto bar = probe_title_bar(FrameRect{100, 50, 500, 350}, 96, window.callable());
  ASSERT_TRUE(bar.has_value());
  // Rows 0..28 have caption, row 30 ends the search: last = 28, band 30.
  EXPECT_EQ(bar->band, (Rect{0, 0, 400, 30}));
  ASSERT_EQ(bar->controls.size(), 1u);
  EXPECT_EQ(bar->controls[0], (Rect{356, 0, 44, 30}));  // 360 − 4 to min(396 + 4, 400)
  // 16 rows of five probes, then 100 points across y 14.
  EXPECT_EQ(window.asked.size(), 16u * 5 + 100);
  EXPECT_EQ(window.asked.back(), (std::pair<std::int64_t, std::int64_t>{100 + 396, 50 + 14}));
}

TEST(ProbeTitleBar, Scaling) {
  Scripted window;
  window.button_from = 0;
  window.button_to = 8;
  const auto bar = probe_title_bar(FrameRect{100, 50, 500, 350}, 144, window.callable());
  ASSERT_TRUE(bar.has_value());
  EXPECT_EQ(bar->band, (Rect{0, 0, 400 / 1.5, 20}));
  ASSERT_EQ(bar->controls.size(), 1u);
  EXPECT_EQ(bar->controls[0], (Rect{0, 0, 8 / 1.5, 20}));  // 0 − 4 clipped at 0, 4 + 4
}

TEST(ProbeTitleBar, Edges) {
  struct Row {
    const char* what;
    FrameRect frame;
    std::int64_t caption_rows;
    std::int64_t fail_after;
    bool found;
    std::size_t controls;
    std::size_t probes;
  };
  const Row rows[] = {
      {"whole title row caption", FrameRect{100, 50, 500, 350}, 30, -1, true, 0, 80 + 100},
      {"no caption in the top 200", FrameRect{100, 50, 500, 350}, 0, -1, false, 0, 100 * 5},
      {"short window: rows stop at its height", FrameRect{100, 50, 500, 57}, 0, -1, false, 0, 4 * 5},
      {"caption all the way down 200 px", FrameRect{100, 50, 500, 1050}, 1000, -1, true, 0, 100 * 5 + 100},
      {"width 0", FrameRect{100, 50, 100, 350}, 30, -1, true, 0, 16 * 5},
      {"inverted width counts as 0", FrameRect{500, 50, 100, 350}, 30, -1, true, 0, 16 * 5},
      {"height 0", FrameRect{100, 50, 500, 50}, 30, -1, false, 0, 0},
      {"hangs at the first probe", FrameRect{100, 50, 500, 350}, 30, 0, false, 0, 1},
      {"hangs during the control scan", FrameRect{100, 50, 500, 350}, 30, 85, false, 0, 86},
  };
  for (const Row& row : rows) {
    Scripted window;
    window.left = row.frame.left;
    window.top = row.frame.top;
    window.caption_rows = row.caption_rows;
    window.fail_after = row.fail_after;
    const auto bar = probe_title_bar(row.frame, 96, window.callable());
    EXPECT_EQ(bar.has_value(), row.found) << row.what;
    if (bar) {
      EXPECT_EQ(bar->controls.size(), row.controls) << row.what;
    }
    EXPECT_EQ(window.asked.size(), row.probes) << row.what;
  }
}

TEST(BuildTitleBar, RunsOfControls) {
  using C = HitClass;
  const std::vector<HitPoint> points = {{0, C::Control}, {4, C::Content}, {8, C::Caption}, {12, C::Caption},
                                        {16, C::Control}, {20, C::Caption}, {24, C::Control}, {28, C::Control}};
  const TitleBar bar = build_title_bar(points, 30, 8, 1.0);
  EXPECT_EQ(bar.band, (Rect{0, 0, 30, 10}));
  ASSERT_EQ(bar.controls.size(), 3u);
  EXPECT_EQ(bar.controls[0], (Rect{0, 0, 8, 10}));   // 0..4 → 0..8
  EXPECT_EQ(bar.controls[1], (Rect{12, 0, 8, 10}));  // 16 → 12..20
  EXPECT_EQ(bar.controls[2], (Rect{20, 0, 10, 10})); // 24..28 → 20..30 (clipped from 32)

  EXPECT_TRUE(build_title_bar({}, 0, 0, 1.0).controls.empty());
  EXPECT_EQ(build_title_bar({}, 0, 0, 2.0).band, (Rect{0, 0, 0, 1}));
}

// The bottom edge is a control, not caption: a window whose top rows answer
// only that has no title bar.
TEST(ProbeTitleBar, BottomEdgeIsNoCaption) {
  const auto bar = probe_title_bar(FrameRect{0, 0, 100, 100}, 96,
                                   [](std::int64_t, std::int64_t) -> std::optional<std::int64_t> { return kBottom; });
  EXPECT_FALSE(bar.has_value());
}

}  // namespace
}  // namespace pavrel::win::title_bar_probe_test
