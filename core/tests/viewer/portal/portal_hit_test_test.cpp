// What each point of a portal is to the system: borders, corners, the Stop
// control, the drag area and client.

#include "pavrel/core/viewer/portal/portal_hit_test.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pavrel::portal_hit_test_test {
namespace {

using H = PortalHit;

PortalHitInput at(std::int32_t x, std::int32_t y) {
  PortalHitInput in;
  in.x = x;
  in.y = y;
  in.width = 800;
  in.height = 600;
  in.remote_width = 800;
  in.remote_height = 600;
  return in;
}

TEST(PortalHitTest, BordersAndCornersAtScaleOne) {
  struct Case {
    std::int32_t x, y;
    PortalHit hit;
  };
  const Case cases[] = {
      {3, 3, H::TopLeft},     {797, 3, H::TopRight},    {400, 3, H::Top},         {3, 597, H::BottomLeft},
      {797, 597, H::BottomRight}, {400, 597, H::Bottom}, {3, 300, H::Left},       {797, 300, H::Right},
      {7, 300, H::Left},      {8, 300, H::Client},      {791, 300, H::Client},    {792, 300, H::Right},
      {400, 7, H::Top},       {400, 8, H::DragArea},    {400, 591, H::Client},    {400, 592, H::Bottom},
      {400, 27, H::DragArea}, {400, 28, H::Client},     {-4, -4, H::TopLeft},     {900, 700, H::BottomRight},
  };
  for (const Case& c : cases) EXPECT_EQ(portal_hit_test(at(c.x, c.y)), c.hit) << c.x << "," << c.y;
}

TEST(PortalHitTest, BordersScaleAndVanishWhenMaximized) {
  PortalHitInput in = at(15, 300);
  in.scale = 2.0;
  EXPECT_EQ(portal_hit_test(in), H::Left);
  in.x = 16;
  EXPECT_EQ(portal_hit_test(in), H::Client);

  in = at(3, 3);
  in.maximized = true;
  EXPECT_EQ(portal_hit_test(in), H::DragArea);  // within the top 28 points, no title bar
  in.y = 300;
  EXPECT_EQ(portal_hit_test(in), H::Client);
  in.x = 797;
  in.y = 597;
  EXPECT_EQ(portal_hit_test(in), H::Client);
}

TEST(PortalHitTest, StopControlComesFirst) {
  const NoticeLayout with_stop = notice_layout(800, 600, 1.0, true, 1);  // control 728..792 x 572..596
  struct Case {
    std::int32_t x, y;
    bool maximized;
    PortalHit hit;
  };
  const Case cases[] = {
      {730, 580, false, H::StopControl}, {791, 595, false, H::StopControl}, {792, 580, false, H::Right},
      {727, 580, false, H::Client},      {730, 596, true, H::Client},      {730, 571, true, H::Client},
      {728, 572, true, H::StopControl},
  };
  for (const Case& c : cases) {
    PortalHitInput in = at(c.x, c.y);
    in.maximized = c.maximized;
    in.notice = with_stop;
    EXPECT_EQ(portal_hit_test(in), c.hit) << c.x << "," << c.y;
  }
  PortalHitInput in = at(730, 580);
  in.notice = notice_layout(800, 600, 1.0, false, 1);
  EXPECT_EQ(portal_hit_test(in), H::Client);
}

TEST(PortalHitTest, TitleBand) {
  // A 400 x 300 point window shown in 800 x 600 pixels: points are half the pixels.
  TitleBar with_controls{{0, 0, 400, 30}, {{360, 0, 40, 30}, {320, 0, 40, 30}}};
  TitleBar plain{{0, 0, 400, 30}, {}};
  TitleBar offset{{20, 10, 200, 20}, {}};
  struct Case {
    const char* name;
    std::optional<TitleBar> bar;
    std::int32_t x, y;
    PortalHit hit;
  };
  const Case cases[] = {
      {"in the band", with_controls, 100, 40, H::DragArea},
      {"on a caption button", with_controls, 740, 40, H::Client},
      {"on the other caption button", with_controls, 650, 20, H::Client},
      {"just left of the buttons", with_controls, 639, 20, H::DragArea},
      {"below the band", with_controls, 100, 60, H::Client},
      {"band without controls", plain, 780, 58, H::DragArea},
      {"band without controls, left end", plain, 10, 10, H::DragArea},
      {"left of an offset band", offset, 30, 30, H::Client},
      {"in an offset band", offset, 40, 20, H::DragArea},
      {"right end of an offset band is outside", offset, 440, 30, H::Client},
      {"no title bar, top 28 points", std::nullopt, 100, 55, H::DragArea},
      {"no title bar, below", std::nullopt, 100, 56, H::Client},
  };
  for (const Case& c : cases) {
    PortalHitInput in = at(c.x, c.y);
    in.remote_width = 400;
    in.remote_height = 300;
    in.title_bar = c.bar;
    EXPECT_EQ(portal_hit_test(in), c.hit) << c.name;
  }
}

TEST(PortalHitTest, EmptyClientAreaMapsToTheOrigin) {
  for (const std::int32_t size : {0, -1, std::numeric_limits<std::int32_t>::min()}) {
    PortalHitInput in = at(50, 500);
    in.width = size;
    in.height = size;
    in.maximized = true;
    EXPECT_EQ(portal_hit_test(in), H::DragArea) << size;
    in.title_bar = TitleBar{{10, 10, 100, 20}, {}};
    EXPECT_EQ(portal_hit_test(in), H::Client) << size;
  }
  PortalHitInput in = at(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min());
  in.scale = 1e300;  // the border saturates: the whole area is border
  EXPECT_EQ(portal_hit_test(in), H::TopRight);
}

}  // namespace
}  // namespace pavrel::portal_hit_test_test
