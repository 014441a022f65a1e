// Local resizing turned into resize requests: throttled during a size-move
// loop, settled for 700 ms after, ignored while minimized or suppressed.

#include "pavrel/core/viewer/portal/resize_throttle.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pavrel::resize_throttle_test {
namespace {

using namespace std::chrono_literals;
using A = ResizeAction;

Clock::Instant at_ms(std::int64_t ms) { return Clock::Instant(std::chrono::milliseconds(ms)); }

TEST(ResizeThrottle, AtMostOneSendEvery100msInsideASizeMoveLoop) {
  ResizeThrottle throttle;
  throttle.enter_size_move();
  EXPECT_FALSE(throttle.pending_due());
  struct Step {
    std::int64_t ms;
    ResizeAction action;
  };
  const Step steps[] = {{0, A::SendNow}, {50, A::Nothing}, {99, A::Nothing}, {120, A::SendNow},
                        {219, A::Nothing}, {220, A::SendNow}};
  for (const Step& step : steps) {
    EXPECT_EQ(throttle.on_size(1500, 900, 1.5, false, at_ms(step.ms)).action, step.action) << step.ms;
  }
  const ResizeDecision out = throttle.exit_size_move(1500, 900, 1.5, at_ms(300));
  EXPECT_EQ(out, (ResizeDecision{A::SendAndSettle, Size{1000, 600}}));
  EXPECT_FALSE(throttle.pending_due());
  throttle.settled();
  EXPECT_TRUE(throttle.pending_due());

  // The loop's time sent was forgotten: the next loop sends at once.
  throttle.enter_size_move();
  EXPECT_EQ(throttle.on_size(100, 100, 1.0, false, at_ms(310)).action, A::SendNow);
}

TEST(ResizeThrottle, OutsideALoopEverySizeSendsAndSettles) {
  ResizeThrottle throttle;
  EXPECT_TRUE(throttle.pending_due());
  EXPECT_EQ(throttle.on_size(800, 600, 1.0, false, at_ms(0)), (ResizeDecision{A::SendAndSettle, Size{800, 600}}));
  EXPECT_FALSE(throttle.pending_due());  // until the 700 ms timer fires
  EXPECT_EQ(throttle.on_size(810, 600, 1.0, false, at_ms(10)).action, A::SendAndSettle);
  throttle.settled();
  EXPECT_TRUE(throttle.pending_due());
}

TEST(ResizeThrottle, LoopsWithoutChangeSendNothing) {
  ResizeThrottle throttle;
  throttle.enter_size_move();
  EXPECT_EQ(throttle.exit_size_move(800, 600, 1.0, at_ms(0)).action, A::Nothing);
  EXPECT_TRUE(throttle.pending_due());
  throttle.enter_size_move();
  throttle.moved();
  EXPECT_EQ(throttle.exit_size_move(800, 600, 2.0, at_ms(0)), (ResizeDecision{A::SendAndSettle, Size{400, 300}}));
  // A move outside a loop is not a resize.
  throttle.settled();
  throttle.moved();
  throttle.enter_size_move();
  EXPECT_EQ(throttle.exit_size_move(800, 600, 1.0, at_ms(0)).action, A::Nothing);
}

TEST(ResizeThrottle, MinimizedAndSuppressedSizesAreIgnored) {
  ResizeThrottle throttle;
  EXPECT_EQ(throttle.on_size(0, 0, 1.0, true, at_ms(0)).action, A::Nothing);
  EXPECT_TRUE(throttle.pending_due());
  throttle.set_suppressed(true);
  EXPECT_EQ(throttle.on_size(1600, 1200, 2.0, false, at_ms(0)).action, A::Nothing);
  throttle.enter_size_move();
  EXPECT_EQ(throttle.on_size(1600, 1200, 2.0, false, at_ms(0)).action, A::Nothing);
  // Suppressed sizes do not count as a change during the loop.
  throttle.set_suppressed(false);
  EXPECT_EQ(throttle.exit_size_move(1600, 1200, 2.0, at_ms(0)).action, A::Nothing);
  EXPECT_EQ(throttle.on_size(1600, 1200, 2.0, false, at_ms(0)).action, A::SendAndSettle);
}

TEST(ResizeThrottle, SizeInPoints) {
  struct Case {
    std::int32_t w, h;
    double scale;
    Size size;
  };
  const Case cases[] = {
      {1500, 900, 1.5, {1000, 600}}, {800, 600, 1.0, {800, 600}}, {801, 601, 2.0, {400.5, 300.5}},
      {800, 600, 0.0, {800, 600}},   {800, 600, -2.0, {800, 600}}, {800, 600, NAN, {800, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(size_in_points(c.w, c.h, c.scale), c.size) << c.scale;
}

}  // namespace
}  // namespace pavrel::resize_throttle_test
