// Which windows are offered, and the numbers of their records and resizes.

#include "pavrel/windows/window_facts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pavrel::win::window_facts_test {
namespace {

constexpr std::uint32_t kOwn = 42;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A window that passes every test: each row breaks exactly one of them.
WindowFacts shareable() {
  WindowFacts facts;
  facts.class_name = "Notepad";
  facts.frame = FrameRect{10, 20, 410, 320};
  facts.process = 7;
  facts.title_length = 5;
  return facts;
}

TEST(ShareRefusal, EachTestAloneRefusesWithItsName) {
  struct Row {
    const char* what;
    void (*change)(WindowFacts&);
    std::optional<ShareRefusal> expected;
  };
  const Row rows[] = {
      {"shareable", [](WindowFacts&) {}, std::nullopt},
      {"gone", [](WindowFacts& f) { f.exists = false; }, ShareRefusal::not_a_window},
      {"hidden", [](WindowFacts& f) { f.visible = false; }, ShareRefusal::hidden},
      {"cloaked", [](WindowFacts& f) { f.cloaked = true; }, ShareRefusal::cloaked},
      {"cloak query answered no", [](WindowFacts& f) { f.cloaked = false; }, std::nullopt},
      {"owned pop-up", [](WindowFacts& f) { f.has_owner = true; f.style = 0x00800000; },
       ShareRefusal::owned_without_caption},
      {"owned with caption", [](WindowFacts& f) { f.has_owner = true; f.style = 0x00C00000; }, std::nullopt},
      {"no owner, no caption", [](WindowFacts& f) { f.style = 0; }, std::nullopt},
      {"tool window", [](WindowFacts& f) { f.ex_style = 0x80; }, ShareRefusal::tool_window},
      {"topmost only", [](WindowFacts& f) { f.ex_style = 0x8; }, std::nullopt},
      {"untitled", [](WindowFacts& f) { f.title_length = 0; }, ShareRefusal::untitled},
      {"task bar", [](WindowFacts& f) { f.class_name = "Shell_TrayWnd"; }, ShareRefusal::shell_window},
      {"second task bar", [](WindowFacts& f) { f.class_name = "Shell_SecondaryTrayWnd"; },
       ShareRefusal::shell_window},
      {"desktop", [](WindowFacts& f) { f.class_name = "Progman"; }, ShareRefusal::shell_window},
      {"desktop worker", [](WindowFacts& f) { f.class_name = "WorkerW"; }, ShareRefusal::shell_window},
      {"class in other case", [](WindowFacts& f) { f.class_name = "progman"; }, std::nullopt},
      {"class with a suffix", [](WindowFacts& f) { f.class_name = "WorkerW2"; }, std::nullopt},
      {"zero width", [](WindowFacts& f) { f.frame = FrameRect{10, 20, 10, 320}; }, ShareRefusal::empty_frame},
      {"zero height", [](WindowFacts& f) { f.frame = FrameRect{10, 20, 410, 20}; }, ShareRefusal::empty_frame},
      {"inverted", [](WindowFacts& f) { f.frame = FrameRect{410, 20, 10, 320}; }, ShareRefusal::empty_frame},
      {"failed bounds query", [](WindowFacts& f) { f.frame = FrameRect{}; }, ShareRefusal::empty_frame},
      {"own process", [](WindowFacts& f) { f.process = kOwn; }, ShareRefusal::own_process},
      {"negative frame", [](WindowFacts& f) { f.frame = FrameRect{-1930, -50, -10, 1000}; }, std::nullopt},
  };
  for (const Row& row : rows) {
    WindowFacts facts = shareable();
    row.change(facts);
    EXPECT_EQ(share_refusal(facts, kOwn), row.expected) << row.what;
    EXPECT_EQ(is_shareable_window(facts, kOwn), !row.expected.has_value()) << row.what;
  }
}

TEST(ShareRefusal, TheFirstFailingTestIsNamedAndLaterQuestionsAreNotAsked) {
  // Counts the questions asked: a hidden window is not asked about cloaking.
  struct Counting {
    int asked = 0;
    bool exists() { ++asked; return true; }
    bool visible() { ++asked; return false; }
    std::optional<bool> cloaked() { ++asked; return true; }
    bool has_owner() { ++asked; return false; }
    std::uint32_t style() { ++asked; return 0; }
    std::uint32_t ex_style() { ++asked; return 0x80; }
    std::int32_t title_length() { ++asked; return 0; }
    std::string class_name() { ++asked; return "Progman"; }
    FrameRect frame() { ++asked; return {}; }
    std::uint32_t process() { ++asked; return kOwn; }
  } window;
  EXPECT_EQ(share_refusal_of(window, kOwn), ShareRefusal::hidden);
  EXPECT_EQ(window.asked, 2);

  WindowFacts facts = shareable();
  facts.visible = false;
  facts.ex_style = 0x80;
  facts.process = kOwn;
  EXPECT_EQ(share_refusal(facts, kOwn), ShareRefusal::hidden);
}

TEST(ChooseFrame, MinimizedWindowsAreWhereTheyWouldBeRestoredOnTheScreen) {
  const FrameRect visible{100, 100, 500, 400};
  const RestorePlace place{FrameRect{300, 150, 1800, 1050}, 0, 0};
  struct Row {
    const char* what;
    bool minimized;
    std::optional<RestorePlace> restore;
    std::optional<FrameRect> visible;
    FrameRect expected;
  };
  const Row rows[] = {
      {"shown", false, place, visible, visible},
      {"minimized", true, place, visible, FrameRect{300, 150, 1800, 1050}},
      {"minimized, task bar 48 px at the top", true, RestorePlace{FrameRect{300, 150, 1800, 1050}, 0, 48}, visible,
       FrameRect{300, 198, 1800, 1098}},
      {"minimized, task bar 60 px at the left", true, RestorePlace{FrameRect{0, 0, 100, 100}, 60, 0}, visible,
       FrameRect{60, 0, 160, 100}},
      {"minimized, placement failed", true, std::nullopt, visible, visible},
      {"bounds query failed", false, std::nullopt, std::nullopt, FrameRect{}},
      {"offset saturates", true,
       RestorePlace{FrameRect{0, 0, std::numeric_limits<std::int32_t>::max(), 10}, 5, 0}, std::nullopt,
       FrameRect{5, 0, std::numeric_limits<std::int32_t>::max(), 10}},
  };
  for (const Row& row : rows) EXPECT_EQ(choose_frame(row.minimized, row.restore, row.visible), row.expected) << row.what;
}

TEST(RecordNumbers, FrameLayerAndOnScreen) {
  EXPECT_EQ(record_frame(FrameRect{300, 150, 1800, 1050}, 144), (Rect{200, 100, 1000, 600}));
  EXPECT_EQ(record_frame(FrameRect{300, 150, 1800, 1050}, 96), (Rect{300, 150, 1500, 900}));
  EXPECT_EQ(record_frame(FrameRect{300, 150, 1800, 1050}, 0), (Rect{300, 150, 1500, 900}));
  EXPECT_EQ(record_frame(FrameRect{}, 144), (Rect{0, 0, 0, 0}));
  // Differences beyond 32 bits are not wrapped.
  EXPECT_EQ(record_frame(FrameRect{std::numeric_limits<std::int32_t>::min(), 0, std::numeric_limits<std::int32_t>::max(), 0}, 96).width,
            4294967295.0);

  EXPECT_EQ(window_layer(0x8), 3);
  EXPECT_EQ(window_layer(0x8 | 0x80 | 0x100), 3);
  EXPECT_EQ(window_layer(0x100), 0);

  EXPECT_TRUE(is_on_screen(false, true, std::nullopt));
  EXPECT_TRUE(is_on_screen(false, true, false));
  EXPECT_FALSE(is_on_screen(true, true, std::nullopt));
  EXPECT_FALSE(is_on_screen(false, false, std::nullopt));
  EXPECT_FALSE(is_on_screen(false, true, true));
}

TEST(ResizeArithmetic, AskedSizesBecomeAtLeastOnePixelWithoutOverflow) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  struct Row {
    double dimension;
    double scale;
    std::int32_t expected;
  };
  const Row rows[] = {
      {800, 1.5, 1200}, {600, 1.5, 900}, {800, 1.0, 800}, {0, 1.5, 1}, {-5, 1.0, 1}, {-5, 1.5, 1},
      {kNaN, 1.0, 1},   {kInf, 1.0, 1},  {-kInf, 1.0, 1}, {1e300, 1.0, kMax}, {1e308, 2.0, kMax},
      {-1e300, 1.0, 1}, {0.4, 1.0, 1},   {2.5, 1.0, 3},   {100.5, 1.0, 101}, {2147483647.4, 1.0, kMax},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(resize_pixels(row.dimension, row.scale), row.expected) << row.dimension << " x " << row.scale;
  }

  // 800 × 600 at 144 DPI with 7-pixel invisible borders left, right and below.
  EXPECT_EQ(outer_extent(resize_pixels(800, 1.5), 1214, 1200), 1214);
  EXPECT_EQ(outer_extent(resize_pixels(600, 1.5), 907, 900), 907);
  EXPECT_EQ(outer_extent(kMax, 20, 10), kMax);
  EXPECT_EQ(outer_extent(1, -20, 10), -29);
  EXPECT_EQ(outer_extent(-5, std::numeric_limits<std::int64_t>::min() / 4, 0), std::numeric_limits<std::int32_t>::min());
}

}  // namespace
}  // namespace pavrel::win::window_facts_test
