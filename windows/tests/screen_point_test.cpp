#include "pavrel/windows/screen_point.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pavrel::win::screen_point_test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ScreenPoint, DpiScale) {
  EXPECT_EQ(dpi_scale(0), 1.0);
  EXPECT_EQ(dpi_scale(96), 1.0);
  EXPECT_EQ(dpi_scale(144), 1.5);
  EXPECT_EQ(dpi_scale(192), 2.0);
}

TEST(ScreenPoint, PixelOffsets) {
  struct Case {
    double coordinate;
    double scale;
    std::int64_t extent;
    std::int64_t offset;
  };
  const Case cases[] = {
      {10.4, 1.0, 100, 10},
      {10.5, 1.0, 100, 11},  // halves away from zero
      {10.5, 1.5, 100, 16},  // 15.75
      {11.0, 1.5, 100, 17},  // 16.5
      {-0.4, 1.0, 100, 0},
      {-0.5, 1.0, 100, 0},   // rounds to -1, pulled to the edge
      {-50, 1.0, 100, 0},
      {99.4, 1.0, 100, 99},
      {99.5, 1.0, 100, 99},  // rounds to 100, one past the last pixel
      {66.4, 1.5, 100, 99},
      {1e300, 1.0, 100, 99},
      {1e300, 2.0, 100, 99},  // the product overflows to infinity
      {-1e300, 1.0, 100, 0},
      {kNaN, 1.0, 100, 0},
      {kInf, 1.0, 100, 0},
      {-kInf, 1.0, 100, 0},
      {5, 1.0, 1, 0},  // a one-pixel frame
      {5, 1.0, 0, 0},  // no frame at all
      {5, 1.0, -7, 0},
      {3e9, 1.0, 4'294'967'295LL, 3'000'000'000LL},  // wider than 32 bits, still exact
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_offset(c.coordinate, c.scale, c.extent), c.offset)
        << c.coordinate << " x " << c.scale << " in " << c.extent;
  }
}

TEST(ScreenPoint, WindowPointsStayOnTheFrame) {
  struct Case {
    Point at;
    FrameRect frame;
    double scale;
    ScreenPoint screen;
  };
  const FrameRect frame{100, 200, 1380, 1000};
  const Case cases[] = {
      {{10, 20}, frame, 1.0, {110, 220}},
      {{10, 20}, frame, 1.5, {115, 230}},
      {{-50, -50}, frame, 1.0, {100, 200}},  // the frame's top-left pixel
      {{5000, 5000}, frame, 1.0, {1379, 999}},
      {{kNaN, kInf}, frame, 1.0, {100, 200}},
      {{1e300, -1e300}, frame, 1.0, {1379, 200}},
      {{10, 20}, FrameRect{100, 200, 100, 200}, 1.0, {100, 200}},  // zero wide and high
      {{10, 20}, FrameRect{100, 200, 50, 150}, 1.0, {100, 200}},   // upside down
      {{10, 20}, FrameRect{-1920, -300, -640, 500}, 1.0, {-1910, -280}},
      // The widest frame a 32-bit rectangle can hold, without overflow.
      {{1e300, 1e300}, FrameRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 1.0,
       {static_cast<std::int64_t>(INT32_MAX) - 1, static_cast<std::int64_t>(INT32_MAX) - 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_window_point(c.at, c.frame, c.scale), c.screen) << c.at.x << ", " << c.at.y;
  }
}

TEST(ScreenPoint, AbsoluteCoordinates) {
  struct Case {
    std::int64_t pixel;
    std::int32_t origin;
    std::int32_t extent;
    std::int64_t absolute;
  };
  const Case cases[] = {
      {0, -1920, 3840, 32776},  // 1920 * 65535 / 3839, truncated
      {-1920, -1920, 3840, 0},
      {1919, -1920, 3840, 65535},
      {0, 0, 1280, 0},
      {1, 0, 1280, 51},  // 51.24
      {2, 0, 1280, 102},
      {16, 0, 1280, 819},
      {1279, 0, 1280, 65535},
      {-1, 0, 1280, -51},  // truncated toward zero, not down
      {1280, 0, 1280, 65586},
      {1, 0, 2, 65535},
      {1, 0, 1, 65535},  // an extent below 2 counts as 2
      {1, 0, 0, 65535},
      {1, 0, -5, 65535},
      {3, 0, 0, 196605},
      {static_cast<std::int64_t>(INT32_MAX) * 2, INT32_MIN, 2, (static_cast<std::int64_t>(INT32_MAX) * 2 - INT32_MIN) * 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(absolute_coordinate(c.pixel, c.origin, c.extent), c.absolute)
        << c.pixel << " from " << c.origin << " over " << c.extent;
  }
  EXPECT_EQ(absolute_point({0, 300}, VirtualScreen{-1920, 0, 3840, 1081}), (AbsolutePoint{32776, 18204}));
}

}  // namespace
}  // namespace pavrel::win::screen_point_test
