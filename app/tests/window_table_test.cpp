// The windows' rows and where a window stands when built: the inner size at
// the DPI plus the frame, centred in the work area, never off its top-left.

#include <gtest/gtest.h>

#include "pavrel/app/window_table.hpp"

namespace pavrel::app::window_table_test {
namespace {

TEST(WindowSpecsTest, EachLabelFindsItsRowAndNoOtherLabelFindsOne) {
  for (const auto& spec : kWindowSpecs) EXPECT_EQ(find_window_spec(spec.label), &spec);
  EXPECT_EQ(find_window_spec("Settings"), nullptr);
  EXPECT_EQ(find_window_spec(""), nullptr);
  const auto* join = find_window_spec("join");
  ASSERT_NE(join, nullptr);
  EXPECT_TRUE(join->topmost);
  EXPECT_FALSE(join->minimise_button || join->maximise_button || join->resizable);
  const auto* settings = find_window_spec("settings");
  EXPECT_TRUE(settings->minimise_button && !settings->maximise_button && !settings->resizable);
}

TEST(WindowSpecsTest, PlacementCentresTheWholeWindowInTheWorkArea) {
  struct Row {
    const char* name;
    LogicalSize inner;
    unsigned dpi;
    FrameInsets frame;
    ScreenRect work;
    ScreenRect want;
  };
  const FrameInsets frame96{8, 31, 8, 8};
  const FrameInsets frame144{11, 45, 11, 11};
  const Row rows[] = {
      // 1280 x 800 screen; taskbar 40 px on each edge in turn.
      {"96, taskbar bottom", {440, 640}, 96, frame96, {0, 0, 1280, 760}, {412, 40, 868, 719}},
      {"96, taskbar top", {440, 640}, 96, frame96, {0, 40, 1280, 800}, {412, 80, 868, 759}},
      {"96, taskbar left", {440, 640}, 96, frame96, {40, 0, 1280, 800}, {432, 60, 888, 739}},
      {"96, taskbar right", {440, 640}, 96, frame96, {0, 0, 1240, 800}, {392, 60, 848, 739}},
      // 150 %: 420 x 200 becomes 630 x 300.
      {"144, join", {420, 200}, 144, frame144, {0, 0, 1920, 1040}, {634, 342, 1286, 698}},
      {"0 reads as 96", {420, 200}, 0, frame96, {0, 0, 1280, 760}, {422, 260, 858, 499}},
      // Larger than the work area: its size kept, its top-left on the work area's.
      {"too tall", {440, 640}, 144, frame144, {100, 50, 1124, 718}, {271, 50, 953, 1066}},
      {"too wide and tall", {820, 580}, 192, frame96, {0, 0, 1024, 700}, {0, 0, 1656, 1199}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(place_window(row.inner, row.dpi, row.frame, row.work), row.want) << row.name;
  }
}

TEST(WindowSpecsTest, ScalingRoundsToTheNearestPixel) {
  struct Row {
    int logical;
    unsigned dpi;
    int physical;
  };
  for (const Row row : {Row{440, 96, 440}, Row{440, 120, 550}, Row{201, 144, 302}, Row{1, 120, 1}, Row{3, 120, 4},
                        Row{0, 144, 0}, Row{-10, 144, -15}}) {
    EXPECT_EQ(scale_to_dpi(row.logical, row.dpi), row.physical) << row.logical << " at " << row.dpi;
  }
}

}  // namespace
}  // namespace pavrel::app::window_table_test
