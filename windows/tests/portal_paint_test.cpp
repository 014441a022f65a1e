#include "pavrel/windows/portal_paint.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace pavrel::win::portal_paint_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(PortalPaint, StretchModeSmoothsOnlyWhenShrinking) {
  struct Case {
    std::int32_t client_width, client_height, picture_width, picture_height;
    StretchMode mode;
  };
  for (const Case& c : std::vector<Case>{{1280, 720, 1920, 1080, StretchMode::Halftone},
                                         {1920, 1080, 1920, 1080, StretchMode::ColorOnColor},
                                         {2880, 1620, 1920, 1080, StretchMode::ColorOnColor},
                                         {1919, 2000, 1920, 1080, StretchMode::Halftone},  // narrower only
                                         {3000, 1079, 1920, 1080, StretchMode::Halftone},  // lower only
                                         {0, 0, 1920, 1080, StretchMode::Halftone}}) {
    EXPECT_EQ(portal_stretch_mode(c.client_width, c.client_height, c.picture_width, c.picture_height), c.mode)
        << c.client_width << "x" << c.client_height;
  }
}

TEST(PortalPaint, FontDpiRoundsAndClamps) {
  struct Case {
    double scale;
    std::uint32_t dpi;
  };
  for (const Case& c : std::vector<Case>{{1.0, 96},
                                         {1.5, 144},
                                         {1.25, 120},
                                         {1.0052, 96},  // 96.4992
                                         {1.0053, 97},  // 96.5088
                                         {0.0, 0},
                                         {-2.0, 0},
                                         {kNaN, 0},
                                         {1e300, 0xFFFFFFFFu}}) {
    EXPECT_EQ(portal_font_dpi(c.scale), c.dpi) << c.scale;
  }
}

TEST(PortalPaint, BannerTextIsCentredBetweenMargins) {
  EXPECT_EQ(banner_measure_box(400, 300, 1.0), (PixelRect{24, 0, 376, 300}));
  EXPECT_EQ(banner_measure_box(400, 300, 1.5), (PixelRect{36, 0, 364, 300}));
  // Narrower than both margins: an empty box, never a wrapped coordinate.
  EXPECT_EQ(banner_measure_box(30, 300, 1.0), (PixelRect{24, 0, 6, 300}));

  const PixelRect measure{24, 0, 376, 300};
  EXPECT_EQ(banner_text_box(measure, 300, 13), (PixelRect{24, 143, 376, 156}));  // 287 / 2 truncates
  EXPECT_EQ(banner_text_box(measure, 300, 40), (PixelRect{24, 130, 376, 170}));
  // Taller than the window: the text starts above it, still centred.
  EXPECT_EQ(banner_text_box(measure, 300, 401), (PixelRect{24, -50, 376, 351}));
}

TEST(PortalPaint, NoticeLinesFromMeasuredHeights) {
  struct Case {
    const char* what;
    std::int32_t text_height, line_height, lines;
  };
  const std::vector<Case> cases{
      {"one line", 13, 13, 1},       {"two lines", 26, 13, 2},
      {"three lines", 39, 13, 3},    {"four lines take three", 52, 13, 3},
      {"no text", 0, 13, 1},         {"just under half up", 19, 13, 1},
      {"half rounds up", 20, 13, 2}, {"a line of 1 px counts as 1", 2, 1, 2},
      {"a line of 0 px", 3, 0, 3},   {"a negative height", -40, 13, 1},
      {"larger font", 40, 20, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(count_notice_lines(c.text_height, c.line_height), c.lines) << c.what;
  }
}

TEST(PortalPaint, WrappedNoticeIsCentredOnTheBand) {
  // Three lines at 1x: a band of 68 px at the bottom of a 400 x 300 client.
  const NoticeLayout three = notice_layout(400, 300, 1.0, false, 3);
  ASSERT_EQ(three.band, (PixelRect{0, 232, 400, 300}));
  // A text of four lines (52 px) in a band of three: centred, spilling evenly.
  EXPECT_EQ(wrapped_notice_box(three, 52), (PixelRect{three.text.left, 240, three.text.right, 300}));
  EXPECT_EQ(wrapped_notice_box(three, 39), (PixelRect{three.text.left, 246, three.text.right, 300}));
  const NoticeLayout two = notice_layout(400, 300, 1.0, true, 2);
  EXPECT_EQ(wrapped_notice_box(two, 26).top, two.band.top + (50 - 26) / 2);
  EXPECT_EQ(wrapped_notice_box(two, 26).right,
            two.text.right);  // left of the Stop control
}

TEST(PortalPaint, PlanLayersPictureBannerAndBand) {
  const NoticeLayout band = notice_layout(1280, 720, 1.0, true, 1);
  struct Case {
    const char* what;
    PortalPaintInput in;
    PortalPaintPlan plan;
  };
  const std::vector<Case> cases{
      {"connecting, no picture: background and banner",
       {400, 300, std::nullopt, 0, true, std::nullopt, 1.0},
       {PixelRect{0, 0, 400, 300}, false, StretchMode::ColorOnColor, true, PixelRect{24, 0, 376, 300}, std::nullopt}},
      {"live picture shrunk",
       {1280, 720, 1920, 1080, false, std::nullopt, 1.0},
       {PixelRect{0, 0, 1280, 720}, true, StretchMode::Halftone, false, PixelRect{}, std::nullopt}},
      {"lost over the last picture, with a transfer band",
       {1280, 720, 1280, 720, true, band, 2.0},
       {PixelRect{0, 0, 1280, 720}, true, StretchMode::ColorOnColor, true, PixelRect{48, 0, 1232, 720}, band}},
      {"a 0-wide client",
       {0, 300, 400, 300, false, std::nullopt, 1.0},
       {PixelRect{0, 0, 0, 300}, true, StretchMode::Halftone, false, PixelRect{}, std::nullopt}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plan_portal_paint(c.in), c.plan) << c.what;
  }
}

}  // namespace
}  // namespace pavrel::win::portal_paint_test
