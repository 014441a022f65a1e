#include "pavrel/windows/clipboard_formats.hpp"

#include <array>

#include "pavrel/core/os/files.hpp"
#include "pavrel/windows/cf_html.hpp"
#include "pavrel/windows/clipboard_image.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::win {
namespace {

constexpr std::uint32_t kDropFilesSize = 20;
constexpr std::uint32_t kDropEffectCopy = 1;

void strip_trailing_zeros(Bytes& bytes) {
  while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
}

void append_u32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<ClipboardPayload> clipboard_payload_from_formats(ClipboardFormats formats) {
  ClipboardPayload payload;
  if (formats.unicode_text) {
    std::u16string units = utf16le_units(*formats.unicode_text);
    if (const auto zero = units.find(u'\0'); zero != std::u16string::npos) units.resize(zero);
    payload.text = utf16_to_utf8(units);
  }
  if (formats.html_format) {
    strip_trailing_zeros(*formats.html_format);
    payload.html = cf_html_to_html(*formats.html_format);
  }
  if (formats.rtf) {
    strip_trailing_zeros(*formats.rtf);
    payload.rtf = std::move(*formats.rtf);
  }
  if (formats.png) {
    payload.png = std::move(*formats.png);
  } else {
    if (formats.dibv5) payload.png = dib_to_png(*formats.dibv5, kClipboardMaxPixels);
    if (!payload.png && formats.dib) payload.png = dib_to_png(*formats.dib, kClipboardMaxPixels);
  }
  if (!payload.text && !payload.html && !payload.rtf && !payload.png) return std::nullopt;
  return payload;
}

bool history_marker_makes_private(std::span<const std::uint8_t> marker) {
  if (marker.size() < 4 || marker.size() > kHistoryMarkerCap) return false;
  return marker[0] == 0 && marker[1] == 0 && marker[2] == 0 && marker[3] == 0;
}

Bytes clipboard_text_bytes(std::string_view text) {
  Bytes out = utf16le_bytes(utf8_to_utf16(text));
  out.insert(out.end(), {0, 0});
  return out;
}

Bytes with_zero_byte(std::span<const std::uint8_t> bytes) {
  Bytes out;
  out.reserve(bytes.size() + 1);
  out.assign(bytes.begin(), bytes.end());
  out.push_back(0);
  return out;
}

Bytes drop_effect_copy_bytes() {
  Bytes out;
  append_u32(out, kDropEffectCopy);
  return out;
}

Bytes dropfiles_block(std::span<const std::u16string> paths) {
  Bytes block;
  append_u32(block, kDropFilesSize);  // pFiles: the names follow the header
  append_u32(block, 0);               // pt.x
  append_u32(block, 0);               // pt.y
  append_u32(block, 0);               // fNC
  append_u32(block, 1);               // fWide
  for (const auto& path : paths) {
    const Bytes name = utf16le_bytes(utf16_repaired(path));
    block.insert(block.end(), name.begin(), name.end());
    block.insert(block.end(), {0, 0});
  }
  block.insert(block.end(), {0, 0});
  return block;
}

bool has_picture_extension(std::string_view file_name) {
  static constexpr std::array<std::string_view, 9> kPictures = {"png",  "jpg", "gif",  "bmp", "tif",
                                                                 "jpeg", "webp", "avif", "tiff"};
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(file_name.substr(dot + 1));
  for (char& c : extension) c = ascii_lower(c);
  for (const auto picture : kPictures) {
    if (extension == picture) return true;
  }
  return false;
}

std::optional<std::vector<std::filesystem::path>> file_list_to_offer(
    std::vector<std::filesystem::path> paths, bool has_picture,
    const std::function<bool(const std::filesystem::path&)>& inside_temp) {
  if (paths.empty()) return std::nullopt;
  if (has_picture && paths.size() == 1) {
    if (has_picture_extension(os::file_name_text(paths.front())) && inside_temp(paths.front())) return std::nullopt;
  }
  return paths;
}

}  // namespace pavrel::win
