#pragma once
// What a portal's paint draws where: the picture stretched over the whole
// client area (smoothed when shrunk), the grey background without one, the
// dimmed banner with its centred text while the portal has no live picture,
// and the dimmed notice band with its text and Stop control on top. The
// painter measures texts with the system and executes this plan; everything
// that decides lives here.

#include <cstdint>
#include <optional>

#include "pavrel/core/viewer/portal/notice_layout.hpp"

namespace pavrel::win {

enum class StretchMode : std::uint8_t { ColorOnColor, Halftone };

struct PortalColour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const PortalColour&) const = default;
};

inline constexpr PortalColour kPortalBackground{32, 32, 32};
inline constexpr PortalColour kPortalStopFill{88, 88, 88};
inline constexpr PortalColour kPortalText{255, 255, 255};
// Black laid over the banner and the band at this opacity (of 255).
inline constexpr std::uint8_t kPortalDimAlpha = 160;

// Shrinking needs smoothing; enlarging or 1:1 does not and is far faster.
StretchMode portal_stretch_mode(std::int32_t client_width, std::int32_t client_height, std::int32_t picture_width,
                                std::int32_t picture_height);

// The DPI the message font is read at: round(scale × 96), within 32 bits
// unsigned (a scale that is not a number gives 0).
std::uint32_t portal_font_dpi(double scale);

// The box the banner's text is measured in: the full height, with a margin
// of round(24 × scale) left and right.
PixelRect banner_measure_box(std::int32_t client_width, std::int32_t client_height, double scale);

// The measured text, centred down the client area (halves truncating).
PixelRect banner_text_box(const PixelRect& measure_box, std::int32_t client_height, std::int32_t text_height);

// Lines a wrapped text takes: its height over the height of one line,
// to nearest, between 1 and 3; a line under 2 pixels counts as 1.
std::int32_t count_notice_lines(std::int32_t text_height, std::int32_t line_height);

// Where a wrapped (2 or 3 line) notice text goes: its measured height
// centred on the band (halves truncating), left-aligned in the text box.
PixelRect wrapped_notice_box(const NoticeLayout& layout, std::int32_t text_height);

struct PortalPaintPlan {
  PixelRect client;
  bool picture = false;
  StretchMode stretch = StretchMode::ColorOnColor;  // with a picture
  bool banner = false;                              // the whole client dimmed, then its text
  PixelRect banner_measure;
  std::optional<NoticeLayout> band;  // dimmed, then its text and Stop control
  bool operator==(const PortalPaintPlan&) const = default;
};

struct PortalPaintInput {
  std::int32_t client_width = 0;
  std::int32_t client_height = 0;
  std::optional<std::int32_t> picture_width;  // with a picture
  std::int32_t picture_height = 0;
  bool status = false;  // a banner is due
  std::optional<NoticeLayout> notice;
  double scale = 1.0;
};

PortalPaintPlan plan_portal_paint(const PortalPaintInput& in);

}  // namespace pavrel::win
