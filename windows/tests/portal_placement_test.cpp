#include "pavrel/windows/portal_placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace pavrel::win::portal_placement_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(PortalPlacement, ScaleFromDpi) {
  struct Case {
    std::uint32_t dpi;
    double scale;
  };
  for (const Case& c : std::vector<Case>{{96, 1.0}, {144, 1.5}, {192, 2.0}, {120, 1.25}, {0, 1.0}}) {
    EXPECT_EQ(portal_scale_from_dpi(c.dpi), c.scale) << c.dpi;
  }
  // WM_DPICHANGED carries the DPI in both words; only the low one counts.
  EXPECT_EQ(portal_scale_from_dpi_word(0x00900090), 1.5);
  EXPECT_EQ(portal_scale_from_dpi_word(0x00900000), 1.0);  // a word of 0
  EXPECT_EQ(portal_scale_from_dpi_word(0), 1.0);
}

TEST(PortalPlacement, SizeAndCentreOnWorkArea) {
  struct Case {
    const char* what;
    double width;
    double height;
    double scale;
    PortalRect work;
    PortalPlacement placed;
  };
  const PortalRect work{0, 0, 1280, 800};
  const std::vector<Case> cases{
      {"fits: kept, centred", 400, 300, 1.0, work, {440, 250, {400, 300}}},
      {"scaled up by the monitor", 400, 300, 1.5, work, {340, 175, {600, 450}}},
      {"too wide: shrunk uniformly", 2560, 800, 1.0, work, {0, 200, {1280, 400}}},
      {"too tall: shrunk uniformly", 800, 1600, 1.0, work, {440, 0, {400, 800}}},
      {"exactly the work area", 1280, 800, 1.0, work, {0, 0, {1280, 800}}},
      {"rounds halves away from zero", 100.5, 10.25, 1.0, work, {589, 395, {101, 10}}},
      {"odd remainders truncate", 101, 301, 1.0, PortalRect{0, 0, 1280, 800}, {589, 249, {101, 301}}},
      {"work area off the origin", 400, 300, 1.0, PortalRect{1280, -200, 2560, 600}, {1720, 50, {400, 300}}},
      {"a 0 x 0 frame stays 0 x 0", 0, 0, 1.0, work, {640, 400, {0, 0}}},
      {"0 wide: the height is kept", 0, 300, 1.0, work, {640, 250, {0, 300}}},
      {"NaN frame: nothing", kNaN, kNaN, 1.0, work, {640, 400, {0, 0}}},
      {"NaN height: the width's ratio", 2560, kNaN, 1.0, work, {0, 400, {1280, 0}}},
      {"huge frame: shrunk to the work area", 1e300, 1e300, 1.0, work, {240, 0, {800, 800}}},
      {"infinite frame: nothing sensible, but no overflow", kInf, 300, 1.0, work, {640, 400, {0, 0}}},
      // The ratios turn negative and their product positive again: an odd
      // size, but no overflow and nothing undefined.
      {"negative frame: only double arithmetic", -100, -100, 1.0, work, {0, -240, {1280, 1280}}},
      {"empty work area: a 0 x 0 portal", 400, 300, 1.0, PortalRect{10, 10, 10, 10}, {10, 10, {0, 0}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_portal(c.width, c.height, c.scale, c.work), c.placed) << c.what;
  }
}

TEST(PortalPlacement, FitNeverEnlargesAndNaNIsOne) {
  EXPECT_EQ(portal_fit_factor(100, 100, 1.0, 1280, 800), 1.0);
  EXPECT_EQ(portal_fit_factor(2560, 800, 1.0, 1280, 800), 0.5);
  EXPECT_EQ(portal_fit_factor(kNaN, kNaN, 1.0, 1280, 800), 1.0);
  EXPECT_EQ(portal_fit_factor(0, 0, 1.0, 1280, 800), 1.0);
  EXPECT_EQ(portal_fit_factor(100, 100, kNaN, 1280, 800), 1.0);
}

TEST(PortalPlacement, SizesSaturate) {
  // Far past 32 bits before the fit, which brings it back.
  EXPECT_EQ(portal_size(1e30, 1e30, 1e10, PortalRect{0, 0, 1280, 800}), (PortalSize{800, 800}));
  // A product that overflows a double: infinity times 0 is not a number.
  EXPECT_EQ(portal_size(1e300, 1e300, 1e10, PortalRect{0, 0, 1280, 800}), (PortalSize{0, 0}));
  // A work area as wide as 32 bits allow.
  const PortalRect huge{-kMax, -kMax, kMax, kMax};
  EXPECT_EQ(portal_size(1e300, 1e300, 1.0, huge), (PortalSize{kMax, kMax}));
  EXPECT_EQ(place_portal(400, 300, 1.0, huge), (PortalPlacement{-200, -150, {400, 300}}));
}

TEST(PortalPlacement, ClientPixelsToRemotePoints) {
  struct Case {
    const char* what;
    std::int32_t x, y, client_width, client_height;
    double frame_width, frame_height;
    Point remote;
  };
  const std::vector<Case> cases{
      {"same size", 10, 20, 400, 300, 400, 300, {10, 20}},
      {"twice the pixels", 10, 20, 800, 600, 400, 300, {5, 10}},
      {"shrunk portal", 100, 100, 200, 150, 400, 300, {200, 200}},
      {"outside the client (captured)", -10, 400, 400, 300, 400, 300, {-10, 400}},
      {"a 0-wide client", 10, 20, 0, 300, 400, 300, {0, 20}},
      {"a negative client height", 10, 20, 400, -5, 400, 300, {10, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_remote_point(c.x, c.y, c.client_width, c.client_height, c.frame_width, c.frame_height), c.remote)
        << c.what;
  }
  const Point nan = to_remote_point(10, 10, 400, 300, kNaN, 300);
  EXPECT_TRUE(std::isnan(nan.x));
  EXPECT_EQ(nan.y, 10.0);
}

TEST(PortalPlacement, ClientRectInsetOnlyWhenMaximized) {
  const PortalRect window{-4, -4, 1284, 804};
  EXPECT_EQ(portal_client_rect(window, false, 4, 0), window);
  // Maximized the window hangs over the monitor by its frame: the client
  // comes back onto it.
  EXPECT_EQ(portal_client_rect(window, true, 4, 0), (PortalRect{0, 0, 1280, 800}));
  EXPECT_EQ(portal_client_rect(window, true, 5, 4), (PortalRect{5, 5, 1275, 795}));
  EXPECT_EQ(portal_client_rect(PortalRect{kMax - 1, 0, kMax, 0}, true, -kMax, -kMax),
            (PortalRect{-kMax - 1, -kMax - 1, kMax, kMax}));
}

TEST(PortalPlacement, HitCodes) {
  struct Case {
    PortalHit hit;
    std::int32_t code;
  };
  // HTTOP 12, HTBOTTOM 15, HTLEFT 10, HTRIGHT 11, HTTOPLEFT 13, HTTOPRIGHT 14,
  // HTBOTTOMLEFT 16, HTBOTTOMRIGHT 17, HTCAPTION 2, HTCLIENT 1.
  for (const Case& c : std::vector<Case>{{PortalHit::Top, 12},
                                         {PortalHit::Bottom, 15},
                                         {PortalHit::Left, 10},
                                         {PortalHit::Right, 11},
                                         {PortalHit::TopLeft, 13},
                                         {PortalHit::TopRight, 14},
                                         {PortalHit::BottomLeft, 16},
                                         {PortalHit::BottomRight, 17},
                                         {PortalHit::StopControl, 1},
                                         {PortalHit::DragArea, 2},
                                         {PortalHit::Client, 1}}) {
    EXPECT_EQ(portal_hit_code(c.hit), c.code) << static_cast<int>(c.hit);
  }
}

TEST(PortalPlacement, PackedPointsAreSigned16Bit) {
  EXPECT_EQ(unpack_point(0x00140010), (PackedPoint{16, 20}));
  EXPECT_EQ(unpack_point(0xFFF6FFFB), (PackedPoint{-5, -10}));  // left of and above the client
  EXPECT_EQ(unpack_point(0x7FFF8000), (PackedPoint{-32768, 32767}));
  // Higher bits (sign-extended lParam) are not part of the point.
  EXPECT_EQ(unpack_point(static_cast<std::intptr_t>(-1)), (PackedPoint{-1, -1}));
}

}  // namespace
}  // namespace pavrel::win::portal_placement_test
