#pragma once
// Turns a portal's local resizing into resize requests to the host: at most
// one every 100 ms while the user drags a border, and after a resize the
// host's own size changes are not applied to the portal for 700 ms, so the
// two do not fight over the size.

#include <chrono>
#include <cstdint>
#include <optional>

#include "pavrel/base/clock.hpp"
#include "pavrel/proto/input_records.hpp"

namespace pavrel {

inline constexpr std::chrono::milliseconds kResizeInterval{100};
// The window's one-shot timer after a send-and-settle; when it fires the
// window calls settled().
inline constexpr std::chrono::milliseconds kResizeSettle{700};

enum class ResizeAction : std::uint8_t {
  Nothing,
  SendNow,        // resize the host window to the size
  SendAndSettle,  // the same, then start the settle timer
};

struct ResizeDecision {
  ResizeAction action = ResizeAction::Nothing;
  Size size;  // in points
  bool operator==(const ResizeDecision&) const = default;
};

class ResizeThrottle {
 public:
  using Instant = Clock::Instant;

  // A size change of the client area, in pixels.
  ResizeDecision on_size(std::int32_t width, std::int32_t height, double scale, bool minimized, Instant now);
  void enter_size_move();
  // A window that moved or resized during the loop sends its size and
  // settles.
  ResizeDecision exit_size_move(std::int32_t width, std::int32_t height, double scale, Instant now);
  // A move during the size-move loop.
  void moved();
  // The settle timer fired.
  void settled();
  // Set while the window changes its own size (a DPI change, say), so that
  // those changes are not reported.
  void set_suppressed(bool suppressed) { suppressed_ = suppressed; }

  // Whether the host's own size changes may be applied to the portal now.
  [[nodiscard]] bool pending_due() const;

 private:
  std::optional<Instant> sent_at_;
  std::optional<Instant> pending_since_;
  bool in_size_move_ = false;
  bool moved_ = false;
  bool suppressed_ = false;
};

// Pixels to points; a scale that is not above 0 counts as 1.
Size size_in_points(std::int32_t width, std::int32_t height, double scale);

}  // namespace pavrel
