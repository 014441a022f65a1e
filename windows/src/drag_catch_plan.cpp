#include "pavrel/windows/drag_catch_plan.hpp"

#include <utility>

namespace pavrel::win {

InputRecord catcher_move(ScreenPoint at, const VirtualScreen& screen, bool release) {
  const AbsolutePoint absolute = absolute_point(at, screen);
  InputRecord record;
  record.kind = InputRecord::Kind::mouse;
  record.dx = static_cast<std::int32_t>(absolute.dx);
  record.dy = static_cast<std::int32_t>(absolute.dy);
  record.flags = kMouseMove | kMouseAbsolute | kMouseVirtualDesk | (release ? kMouseLeftUp : 0);
  return record;
}

ScreenPoint catcher_point(std::uint64_t wparam, std::int64_t lparam) {
  return ScreenPoint{static_cast<std::int32_t>(static_cast<std::uint32_t>(wparam)),
                     static_cast<std::int32_t>(static_cast<std::uint32_t>(lparam))};
}

ScreenPoint catcher_corner(ScreenPoint at) { return ScreenPoint{at.x - kCatcherSide / 2, at.y - kCatcherSide / 2}; }

DragCatchPlan::DragCatchPlan(Receiver<CatcherEvent> events) : events_("catcher", std::move(events)) {}

CaughtDrag DragCatchPlan::run(CatchDesk& desk, const Clock& clock) {
  auto events = events_.lock();
  // A late drop of an earlier catch must not answer this one.
  while (events->try_recv()) {
  }
  const std::optional<ScreenPoint> at = desk.cursor();
  if (!at) return CaughtDrag{CaughtDrag::NotFiles{}};
  if (!desk.show_catcher(*at)) return CaughtDrag{CaughtDrag::NotFiles{}};

  // The drag loop looks for a new target only when the pointer moves.
  desk.send(catcher_move(ScreenPoint{at->x + 1, at->y}, desk.virtual_screen(), false));
  desk.sleep(kCatchNudge);
  desk.send(catcher_move(*at, desk.virtual_screen(), false));

  CaughtDrag result{CaughtDrag::NotFiles{}};
  auto entered = events->recv_until(clock, clock.now() + kCatchEnterWait);
  const auto* enter = entered ? entered->get_if<CatcherEvent::Entered>() : nullptr;
  if (enter != nullptr && enter->accepts) {
    desk.send(catcher_move(*at, desk.virtual_screen(), true));
    const Clock::Instant deadline = clock.now() + kCatchDropWait;
    result = CaughtDrag{CaughtDrag::Refused{kDragEndedText}};
    for (;;) {
      auto event = events->recv_until(clock, deadline);
      if (!event) break;
      if (const auto* dropped = event->get_if<CatcherEvent::Dropped>()) {
        if (!dropped->paths.empty()) result = CaughtDrag{CaughtDrag::Files{dropped->paths}};
        break;
      }
    }
  }
  desk.hide_catcher();
  return result;
}

}  // namespace pavrel::win
