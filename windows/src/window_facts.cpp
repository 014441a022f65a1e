#include "pavrel/windows/window_facts.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace pavrel::win {
namespace {

struct FactsWindow {
  const WindowFacts& facts;
  [[nodiscard]] bool exists() const { return facts.exists; }
  [[nodiscard]] bool visible() const { return facts.visible; }
  [[nodiscard]] std::optional<bool> cloaked() const { return facts.cloaked; }
  [[nodiscard]] bool has_owner() const { return facts.has_owner; }
  [[nodiscard]] std::uint32_t style() const { return facts.style; }
  [[nodiscard]] std::uint32_t ex_style() const { return facts.ex_style; }
  [[nodiscard]] std::int32_t title_length() const { return facts.title_length; }
  [[nodiscard]] const std::string& class_name() const { return facts.class_name; }
  [[nodiscard]] FrameRect frame() const { return facts.frame; }
  [[nodiscard]] std::uint32_t process() const { return facts.process; }
};

constexpr std::int64_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kIntMax = std::numeric_limits<std::int32_t>::max();

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(value < kIntMin ? kIntMin : value > kIntMax ? kIntMax : value);
}

}  // namespace

bool is_shell_class(std::string_view class_name) {
  static constexpr std::array<std::string_view, 4> kShell{"Shell_TrayWnd", "Shell_SecondaryTrayWnd", "Progman",
                                                          "WorkerW"};
  for (std::string_view name : kShell) {
    if (class_name == name) return true;
  }
  return false;
}

std::optional<ShareRefusal> share_refusal(const WindowFacts& facts, std::uint32_t own_process) {
  FactsWindow window{facts};
  return share_refusal_of(window, own_process);
}

bool is_shareable_window(const WindowFacts& facts, std::uint32_t own_process) {
  return !share_refusal(facts, own_process).has_value();
}

FrameRect choose_frame(bool minimized, const std::optional<RestorePlace>& restore,
                       const std::optional<FrameRect>& visible_frame) {
  if (minimized && restore) {
    const FrameRect& normal = restore->normal;
    const std::int64_t dx = restore->work_offset_x;
    const std::int64_t dy = restore->work_offset_y;
    return FrameRect{saturate(normal.left + dx), saturate(normal.top + dy), saturate(normal.right + dx),
                     saturate(normal.bottom + dy)};
  }
  return visible_frame.value_or(FrameRect{});
}

Rect record_frame(const FrameRect& frame, std::uint32_t dpi) {
  const double scale = dpi_scale(dpi);
  const auto width = static_cast<double>(static_cast<std::int64_t>(frame.right) - frame.left);
  const auto height = static_cast<double>(static_cast<std::int64_t>(frame.bottom) - frame.top);
  return Rect{frame.left / scale, frame.top / scale, width / scale, height / scale};
}

std::int64_t window_layer(std::uint32_t ex_style) { return (ex_style & kTopmostStyle) != 0 ? kTopmostLayer : 0; }

bool is_on_screen(bool minimized, bool visible, std::optional<bool> cloaked) {
  return !minimized && visible && !cloaked.value_or(false);
}

std::int32_t resize_pixels(double dimension, double scale) {
  // Everything is decided in double before any conversion: an infinite or
  // huge product never reaches an integer.
  if (!std::isfinite(dimension)) return 1;
  const double rounded = std::round(dimension * scale);
  if (!(rounded >= 1.0)) return 1;
  if (rounded >= static_cast<double>(kIntMax)) return static_cast<std::int32_t>(kIntMax);
  return static_cast<std::int32_t>(rounded);
}

std::int32_t outer_extent(std::int32_t pixels, std::int64_t rect_extent, std::int64_t frame_extent) {
  return saturate(static_cast<std::int64_t>(pixels) + saturate(rect_extent - frame_extent));
}

}  // namespace pavrel::win
