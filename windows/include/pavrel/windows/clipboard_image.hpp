#pragma once
// Pictures between the clipboard's device-independent bitmaps and PNG, the
// form in which they travel between computers. Both directions are pure and
// refuse, with none, anything they cannot convert; the caller then leaves
// the picture out.

#include <cstdint>
#include <optional>
#include <span>

#include "pavrel/proto/frame.hpp"

namespace pavrel::win {

// The largest picture the clipboard converts in either direction.
inline constexpr std::uint64_t kClipboardMaxPixels = 40'000'000;

// A CF_DIB or CF_DIBV5 entry (24- or 32-bit, BI_RGB or BI_BITFIELDS) to an
// 8-bit RGBA PNG. A 32-bit picture whose alpha bytes are all zero is taken
// as opaque. None for any other depth or compression, a picture over
// max_pixels, or bytes that do not hold every row.
std::optional<Bytes> dib_to_png(std::span<const std::uint8_t> dib, std::uint64_t max_pixels);

// A PNG to a 40-byte BITMAPINFOHEADER followed by 32-bit straight-alpha
// BGRA rows, bottom row first, no padding. None for a PNG that does not
// decode or a picture over max_pixels (checked before any pixel buffer).
std::optional<Bytes> png_to_dib(std::span<const std::uint8_t> png, std::uint64_t max_pixels);

}  // namespace pavrel::win
