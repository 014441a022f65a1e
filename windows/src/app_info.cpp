#include "pavrel/windows/app_info.hpp"

#include <png.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace pavrel::win {
namespace {

// Unicode's White_Space, the characters a name made of nothing else has.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The next code point of well-formed UTF-8 (the texts here were decoded
// from UTF-16 by this program); a stray byte reads as itself.
char32_t next_code_point(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (at + length > text.size()) length = 1;
  char32_t c = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  at += length;
  return c;
}

void put_hex4(std::u16string& out, std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(static_cast<char16_t>(kDigits[(value >> shift) & 0xF]));
}

void append_text(std::u16string& out, std::string_view ascii) {
  for (char c : ascii) out.push_back(static_cast<char16_t>(c));
}

std::uint8_t unpremultiply(std::uint8_t colour, std::uint8_t alpha) {
  const std::uint32_t value = (static_cast<std::uint32_t>(colour) * 255 + alpha / 2) / alpha;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, value));
}

}  // namespace

std::string executable_file_name(const std::optional<std::string>& path) {
  if (!path) return std::string(kUnknownExecutable);
  std::string_view rest(*path);
  while (!rest.empty() && rest.back() == '\\') rest.remove_suffix(1);
  const std::size_t slash = rest.rfind('\\');
  return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

std::string file_stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return std::string(dot == std::string_view::npos ? file_name : file_name.substr(0, dot));
}

bool is_blank(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!is_white_space(next_code_point(text, at))) return false;
  }
  return true;
}

AppInfo app_info_from(std::optional<std::string> path, std::optional<std::string> aumid,
                      std::optional<std::string> shell_name, std::optional<std::string> description) {
  AppInfo app;
  const std::string file_name = executable_file_name(path);
  std::optional<std::string> name = aumid ? std::move(shell_name) : std::nullopt;
  if (!name && path) name = std::move(description);
  app.name = name && !is_blank(*name) ? std::move(*name) : file_stem(file_name);
  app.id = aumid ? *aumid : file_name;
  app.path = std::move(path);
  app.aumid = std::move(aumid);
  return app;
}

std::optional<std::u16string> aumid_from_units(bool succeeded, std::u16string_view buffer, std::uint32_t length) {
  if (!succeeded || length == 0) return std::nullopt;
  const std::size_t units = std::min<std::size_t>(length - 1, buffer.size());
  return std::u16string(buffer.substr(0, units));
}

std::optional<VersionTranslation> first_translation(std::span<const std::uint8_t> value) {
  if (value.size() < 4) return std::nullopt;
  return VersionTranslation{static_cast<std::uint16_t>(value[0] | (value[1] << 8)),
                            static_cast<std::uint16_t>(value[2] | (value[3] << 8))};
}

std::u16string description_query(const VersionTranslation& translation) {
  std::u16string query;
  append_text(query, "\\StringFileInfo\\");
  put_hex4(query, translation.language);
  put_hex4(query, translation.code_page);
  append_text(query, "\\FileDescription");
  return query;
}

std::u16string_view without_trailing_nuls(std::u16string_view units) {
  while (!units.empty() && units.back() == u'\0') units.remove_suffix(1);
  return units;
}

std::optional<Bytes> icon_pixels_to_png(std::uint32_t width, std::uint32_t height,
                                        std::span<const std::uint8_t> pixels) {
  const std::uint64_t needed = static_cast<std::uint64_t>(width) * height * 4;
  if (width == 0 || height == 0 || pixels.size() < needed) return std::nullopt;
  const auto count = static_cast<std::size_t>(needed);
  bool any_alpha = false;
  for (std::size_t i = 3; i < count; i += 4) {
    if (pixels[i] != 0) {
      any_alpha = true;
      break;
    }
  }
  Bytes rgba(count);
  for (std::size_t i = 0; i < count; i += 4) {
    const std::uint8_t b = pixels[i];
    const std::uint8_t g = pixels[i + 1];
    const std::uint8_t r = pixels[i + 2];
    const std::uint8_t a = any_alpha ? pixels[i + 3] : 255;
    if (a == 0) continue;  // already zero
    if (a == 255) {
      rgba[i] = r;
      rgba[i + 1] = g;
      rgba[i + 2] = b;
    } else {
      rgba[i] = unpremultiply(r, a);
      rgba[i + 1] = unpremultiply(g, a);
      rgba[i + 2] = unpremultiply(b, a);
    }
    rgba[i + 3] = a;
  }

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) || size == 0) {
    png_image_free(&image);
    return std::nullopt;
  }
  Bytes png(size);
  const bool written = png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  if (!written) return std::nullopt;
  png.resize(size);
  return png;
}

}  // namespace pavrel::win
