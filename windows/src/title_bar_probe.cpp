#include "pavrel/windows/title_bar_probe.hpp"

#include <algorithm>
#include <array>

namespace pavrel::win {
namespace {

// The documented hit-test answers this search tells apart.
constexpr std::int64_t kTransparent = -1;
constexpr std::int64_t kNowhere = 0;
constexpr std::int64_t kClient = 1;
constexpr std::int64_t kCaption = 2;
constexpr std::int64_t kLeft = 10;
constexpr std::int64_t kRight = 11;
constexpr std::int64_t kTop = 12;
constexpr std::int64_t kTopLeft = 13;
constexpr std::int64_t kTopRight = 14;
constexpr std::int64_t kBorder = 18;

constexpr std::array<std::uint64_t, 5> kColumnPercents{10, 30, 50, 70, 90};

}  // namespace

HitClass hit_class(std::int64_t answer) {
  switch (answer) {
    case kTransparent:
    case kNowhere:
    case kClient:
      return HitClass::Content;
    case kCaption:
    case kBorder:
    case kLeft:
    case kRight:
    case kTop:
    case kTopLeft:
    case kTopRight:
      return HitClass::Caption;
    default:
      return HitClass::Control;
  }
}

std::int64_t hit_test_lparam(std::int64_t x, std::int64_t y) {
  const auto low = static_cast<std::uint64_t>(static_cast<std::uint16_t>(x));
  const auto high = static_cast<std::uint64_t>(static_cast<std::uint16_t>(y));
  return static_cast<std::int64_t>(low | (high << 16));
}

TitleBar build_title_bar(std::span<const HitPoint> points, std::int64_t width, std::int64_t last_caption_row,
                         double scale) {
  TitleBar bar;
  const double band_height = static_cast<double>(last_caption_row + 2) / scale;
  bar.band = Rect{0, 0, static_cast<double>(width) / scale, band_height};
  std::optional<std::int64_t> run_start;
  std::int64_t run_end = 0;
  auto close_run = [&] {
    if (!run_start) return;
    const std::int64_t x0 = std::max<std::int64_t>(*run_start - kControlWidening, 0);
    const std::int64_t x1 = std::min<std::int64_t>(run_end + kControlWidening, width);
    bar.controls.push_back(Rect{static_cast<double>(x0) / scale, 0, static_cast<double>(x1 - x0) / scale, band_height});
    run_start.reset();
  };
  for (const HitPoint& point : points) {
    if (point.hit == HitClass::Caption) {
      close_run();
    } else {
      if (!run_start) run_start = point.x;
      run_end = point.x;
    }
  }
  close_run();
  return bar;
}

std::optional<TitleBar> probe_title_bar(const FrameRect& frame, std::uint32_t dpi, const HitTest& hit_test) {
  const std::int64_t width = std::max<std::int64_t>(0, static_cast<std::int64_t>(frame.right) - frame.left);
  const std::int64_t height = std::max<std::int64_t>(0, static_cast<std::int64_t>(frame.bottom) - frame.top);
  std::array<std::int64_t, kColumnPercents.size()> columns{};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    columns[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(width) * kColumnPercents[i] / 100);
  }

  const std::int64_t searched = std::min(height, kTitleRowLimit);
  const std::int64_t rows = (searched + kTitleRowStep - 1) / kTitleRowStep;
  std::optional<std::int64_t> last_caption;
  for (std::int64_t row = 0; row < rows; ++row) {
    const std::int64_t y = row * kTitleRowStep;
    bool caption = false;
    for (std::int64_t x : columns) {
      const auto answer = hit_test(frame.left + x, frame.top + y);
      if (!answer) return std::nullopt;
      caption = caption || hit_class(*answer) == HitClass::Caption;
    }
    if (caption) {
      last_caption = y;
    } else if (last_caption) {
      break;
    }
  }
  if (!last_caption) return std::nullopt;

  const std::int64_t y = *last_caption / 2;
  const std::int64_t count = (width + kControlStep - 1) / kControlStep;
  std::vector<HitPoint> points;
  for (std::int64_t i = 0; i < count; ++i) {
    const std::int64_t x = i * kControlStep;
    const auto answer = hit_test(frame.left + x, frame.top + y);
    if (!answer) return std::nullopt;
    points.push_back(HitPoint{x, hit_class(*answer)});
  }
  return build_title_bar(points, width, *last_caption, dpi_scale(dpi));
}

}  // namespace pavrel::win
