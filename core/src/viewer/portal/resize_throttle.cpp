#include "pavrel/core/viewer/portal/resize_throttle.hpp"

#include <cmath>

namespace pavrel {

Size size_in_points(std::int32_t width, std::int32_t height, double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1.0;
  return Size{static_cast<double>(width) / scale, static_cast<double>(height) / scale};
}

ResizeDecision ResizeThrottle::on_size(std::int32_t width, std::int32_t height, double scale, bool minimized,
                                       Instant now) {
  const Size size = size_in_points(width, height, scale);
  if (minimized || suppressed_) return {ResizeAction::Nothing, size};
  if (in_size_move_) {
    moved_ = true;
    pending_since_.reset();
    if (sent_at_ && now - *sent_at_ < kResizeInterval) return {ResizeAction::Nothing, size};
    sent_at_ = now;
    return {ResizeAction::SendNow, size};
  }
  sent_at_.reset();
  pending_since_ = now;
  return {ResizeAction::SendAndSettle, size};
}

void ResizeThrottle::enter_size_move() {
  in_size_move_ = true;
  moved_ = false;
}

ResizeDecision ResizeThrottle::exit_size_move(std::int32_t width, std::int32_t height, double scale, Instant now) {
  const Size size = size_in_points(width, height, scale);
  in_size_move_ = false;
  if (!moved_) return {ResizeAction::Nothing, size};
  moved_ = false;
  sent_at_.reset();
  pending_since_ = now;
  return {ResizeAction::SendAndSettle, size};
}

void ResizeThrottle::moved() {
  if (in_size_move_) moved_ = true;
}

void ResizeThrottle::settled() {
  sent_at_.reset();
  pending_since_.reset();
}

bool ResizeThrottle::pending_due() const {
  if (in_size_move_) return false;
  return !pending_since_.has_value();
}

}  // namespace pavrel
