// The notice band's layout: exact rectangles at the usual scales, rounding
// halves away from zero, and no overflow at absurd sizes.

#include "pavrel/core/viewer/portal/notice_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pavrel::notice_layout_test {
namespace {

constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
constexpr auto kMin = std::numeric_limits<std::int32_t>::min();

TEST(NoticeLayout, Table) {
  struct Case {
    std::int32_t w, h;
    double scale;
    bool stop;
    std::int32_t lines;
    PixelRect band, control, text;
  };
  const Case cases[] = {
      // 1000 x 700 at 1.5 with two lines and Stop: band 75 high.
      {1000, 700, 1.5, true, 2, {0, 625, 1000, 700}, {892, 644, 988, 680}, {18, 625, 874, 700}},
      {800, 600, 1.0, false, 1, {0, 568, 800, 600}, {}, {12, 568, 788, 600}},
      {800, 600, 1.0, true, 1, {0, 568, 800, 600}, {728, 572, 792, 596}, {12, 568, 716, 600}},
      {800, 600, 1.0, true, 3, {0, 532, 800, 600}, {728, 554, 792, 578}, {12, 532, 716, 600}},
      {800, 600, 1.0, false, 0, {0, 568, 800, 600}, {}, {12, 568, 788, 600}},  // no lines counts as one
      {1000, 700, 1.25, true, 1, {0, 660, 1000, 700}, {910, 665, 990, 695}, {15, 660, 895, 700}},
      // 62.5 rounds to 63; (63 - 30) / 2 truncates to 16.
      {1000, 700, 1.25, true, 2, {0, 637, 1000, 700}, {910, 653, 990, 683}, {15, 637, 895, 700}},
      {1000, 700, 1.25, false, 3, {0, 615, 1000, 700}, {}, {15, 615, 985, 700}},
      {1000, 700, 1.5, false, 1, {0, 652, 1000, 700}, {}, {18, 652, 982, 700}},
      {1000, 700, 1.5, true, 3, {0, 598, 1000, 700}, {892, 631, 988, 667}, {18, 598, 874, 700}},
      // 87.5 rounds to 88.
      {1000, 700, 1.75, true, 2, {0, 612, 1000, 700}, {874, 635, 986, 677}, {21, 612, 853, 700}},
      {1000, 700, 1.75, false, 1, {0, 644, 1000, 700}, {}, {21, 644, 979, 700}},
      {1000, 700, 2.0, true, 1, {0, 636, 1000, 700}, {856, 644, 984, 692}, {24, 636, 832, 700}},
      {1000, 700, 2.0, false, 3, {0, 564, 1000, 700}, {}, {24, 564, 976, 700}},
  };
  for (const Case& c : cases) {
    const NoticeLayout layout = notice_layout(c.w, c.h, c.scale, c.stop, c.lines);
    const std::string label = std::to_string(c.scale) + " x" + std::to_string(c.lines) + (c.stop ? " stop" : "");
    EXPECT_EQ(layout.stop_control, c.stop) << label;
    EXPECT_EQ(layout.band, c.band) << label;
    EXPECT_EQ(layout.control, c.control) << label;
    EXPECT_EQ(layout.text, c.text) << label;
    EXPECT_EQ(layout.lines, c.lines) << label;
  }
}

TEST(NoticeLayout, RoundsHalvesAwayFromZeroAndSaturates) {
  const std::pair<double, std::int32_t> cases[] = {
      {0.5, 1},        {-0.5, -1},     {1.5, 2},    {2.5, 3},          {-2.5, -3},         {2.4999, 2},
      {1e20, kMax},    {-1e20, kMin},  {NAN, 0},    {INFINITY, kMax},  {-INFINITY, kMin},  {2147483647.4, kMax},
  };
  for (const auto& [value, rounded] : cases) EXPECT_EQ(round_to_pixels(value), rounded) << value;
}

TEST(NoticeLayout, AbsurdInputsStayWithin32Bits) {
  struct Case {
    std::int32_t w, h;
    double scale;
    std::int32_t lines;
  };
  const Case cases[] = {
      {kMax, kMax, 1e300, kMax}, {kMin, kMin, 1e300, kMax}, {kMax, kMin, -1e300, kMin},
      {0, 0, NAN, 2},            {-5, -5, 0.0, 1},          {kMin, kMax, INFINITY, kMax},
  };
  for (const Case& c : cases) {
    const NoticeLayout layout = notice_layout(c.w, c.h, c.scale, true, c.lines);
    EXPECT_EQ(layout.band.right, c.w);
    EXPECT_EQ(layout.band.bottom, c.h);
  }
  // A scale that is not a number lays out an empty band at the bottom.
  const NoticeLayout nan = notice_layout(800, 600, NAN, true, 1);
  EXPECT_EQ(nan.band, (PixelRect{0, 600, 800, 600}));
  // Saturated: the band's top cannot go below the smallest 32-bit value.
  EXPECT_EQ(notice_layout(100, kMin, 1e12, false, 1).band.top, kMin);
}

}  // namespace
}  // namespace pavrel::notice_layout_test
