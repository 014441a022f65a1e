#include "pavrel/app/window_table.hpp"

#include <algorithm>

namespace pavrel::app {

const WindowSpec* find_window_spec(std::string_view label) {
  for (const auto& spec : kWindowSpecs) {
    if (spec.label == label) return &spec;
  }
  return nullptr;
}

int scale_to_dpi(int logical, unsigned dpi) {
  const long long d = dpi == 0 ? 96 : dpi;
  const long long scaled = static_cast<long long>(logical) * d;
  return static_cast<int>(scaled >= 0 ? (scaled + 48) / 96 : -((-scaled + 48) / 96));
}

namespace {

// The start of a span of the length centred in [low, high), never before low.
int centred(int low, int high, int length) {
  const int start = low + (high - low - length) / 2;
  return std::max(low, start);
}

}  // namespace

ScreenRect place_window(LogicalSize inner, unsigned dpi, FrameInsets frame, ScreenRect work_area) {
  const int width = scale_to_dpi(inner.width, dpi) + frame.left + frame.right;
  const int height = scale_to_dpi(inner.height, dpi) + frame.top + frame.bottom;
  const int left = centred(work_area.left, work_area.right, width);
  const int top = centred(work_area.top, work_area.bottom, height);
  return ScreenRect{left, top, left + width, top + height};
}

}  // namespace pavrel::app
