#pragma once
// Which top-level windows a host offers, and the numbers of the record that
// describes one: its frame in device-independent pixels, its layer, whether
// it is on screen, and the size a resize asks Windows for. Pure decisions
// over what Windows said about a window; the Windows layer asks the
// questions lazily, in the order these rules read them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/proto/window_records.hpp"
#include "pavrel/windows/screen_point.hpp"

namespace pavrel::win {

inline constexpr std::uint32_t kCaptionStyle = 0x00C00000;  // both bits of WS_CAPTION
inline constexpr std::uint32_t kToolWindowStyle = 0x80;     // WS_EX_TOOLWINDOW
inline constexpr std::uint32_t kTopmostStyle = 0x8;         // WS_EX_TOPMOST
inline constexpr std::int64_t kTopmostLayer = 3;

// Why a window is not offered: the first of the tests, in order, that fails.
enum class ShareRefusal : std::uint8_t {
  not_a_window,
  hidden,
  cloaked,
  owned_without_caption,
  tool_window,
  untitled,
  shell_window,
  empty_frame,
  own_process,
};

// The task bars and the desktop, matched exactly and case-sensitively.
bool is_shell_class(std::string_view class_name);

// What Windows says of one window, all read up front: for tests and callers
// that have it all anyway.
struct WindowFacts {
  bool exists = true;
  bool visible = true;
  std::optional<bool> cloaked;  // none when the query failed: not cloaked
  bool has_owner = false;
  std::uint32_t style = 0;
  std::uint32_t ex_style = 0;
  std::int32_t title_length = 1;
  std::string class_name;  // decoded, unpaired surrogates as U+FFFD
  FrameRect frame;
  std::uint32_t process = 0;
};

// The tests in order over anything that answers the questions by name; a
// question is asked only when every earlier test passed.
template <class Window>
std::optional<ShareRefusal> share_refusal_of(Window& window, std::uint32_t own_process) {
  if (!window.exists()) return ShareRefusal::not_a_window;
  if (!window.visible()) return ShareRefusal::hidden;
  if (window.cloaked().value_or(false)) return ShareRefusal::cloaked;
  if (window.has_owner() && (window.style() & kCaptionStyle) != kCaptionStyle) {
    return ShareRefusal::owned_without_caption;
  }
  if ((window.ex_style() & kToolWindowStyle) != 0) return ShareRefusal::tool_window;
  if (window.title_length() == 0) return ShareRefusal::untitled;
  if (is_shell_class(window.class_name())) return ShareRefusal::shell_window;
  const FrameRect frame = window.frame();
  if (!(frame.right > frame.left && frame.bottom > frame.top)) return ShareRefusal::empty_frame;
  if (window.process() == own_process) return ShareRefusal::own_process;
  return std::nullopt;
}

std::optional<ShareRefusal> share_refusal(const WindowFacts& facts, std::uint32_t own_process);
bool is_shareable_window(const WindowFacts& facts, std::uint32_t own_process);

// Where a minimized window would be restored, as the placement gives it:
// in workspace coordinates, which start at the monitor's work area.
struct RestorePlace {
  FrameRect normal;
  std::int32_t work_offset_x = 0;  // work area left minus monitor left
  std::int32_t work_offset_y = 0;  // work area top minus monitor top
};

// The frame a window is measured by: for a minimized window the place it
// would be restored (moved to screen coordinates; its invisible borders
// stay), otherwise, or without a placement, the visible frame; all zero
// when that could not be read either.
FrameRect choose_frame(bool minimized, const std::optional<RestorePlace>& restore,
                       const std::optional<FrameRect>& visible_frame);

// The frame in device-independent pixels: each number over DPI / 96 (1 when
// the DPI is 0).
Rect record_frame(const FrameRect& frame, std::uint32_t dpi);

std::int64_t window_layer(std::uint32_t ex_style);

// Not minimized, visible and not cloaked (a failed query: not cloaked).
bool is_on_screen(bool minimized, bool visible, std::optional<bool> cloaked);

// One asked dimension in device pixels: 1 when not finite, otherwise the
// dimension times the scale rounded (halves away from zero), held to the
// signed 32-bit range, and at least 1.
std::int32_t resize_pixels(double dimension, double scale);

// The outer size that gives the visible frame `pixels`: the window
// rectangle's extent minus the visible frame's added on, saturating at the
// signed 32-bit limits.
std::int32_t outer_extent(std::int32_t pixels, std::int64_t rect_extent, std::int64_t frame_extent);

}  // namespace pavrel::win
