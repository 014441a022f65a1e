#pragma once
// What one opening of the clipboard read, and the decisions about it that
// need no Windows call: the payload made of it, the privacy marker, the
// file-list block written for pasted files and the picture-file rule.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pavrel/proto/clipboard_records.hpp"

namespace pavrel::win {

// What is copied out of the clipboard at most, from each format's own
// size; a format over its cap is left out whole, never cut.
inline constexpr std::size_t kPngFormatCap = 10'000'000;
inline constexpr std::size_t kBitmapFormatCap = 160'001'024;  // 40,000,000 pixels x 4 + 1,024
inline constexpr std::size_t kTextFormatCap = 8'000'000;      // text, HTML and RTF each
inline constexpr std::size_t kHistoryMarkerCap = 16;

// The formats' names as registered with the clipboard.
inline constexpr std::u16string_view kPngFormatName = u"PNG";
inline constexpr std::u16string_view kHtmlFormatName = u"HTML Format";
inline constexpr std::u16string_view kRtfFormatName = u"Rich Text Format";
inline constexpr std::u16string_view kDropEffectFormatName = u"Preferred DropEffect";
inline constexpr std::u16string_view kExcludeMonitorFormatName = u"ExcludeClipboardContentFromMonitorProcessing";
inline constexpr std::u16string_view kViewerIgnoreFormatName = u"Clipboard Viewer Ignore";
inline constexpr std::u16string_view kHistoryFormatName = u"CanIncludeInClipboardHistory";

// The raw contents read in one opening; absent when the format was not
// there, could not be read or was over its cap.
struct ClipboardFormats {
  std::optional<Bytes> png;
  std::optional<Bytes> dibv5;
  std::optional<Bytes> dib;
  std::optional<Bytes> unicode_text;
  std::optional<Bytes> html_format;
  std::optional<Bytes> rtf;
  bool operator==(const ClipboardFormats&) const = default;
};

// What a paste into a portal finds on the clipboard: files to send, a
// payload, or nothing usable.
struct PasteContent {
  struct Files {
    std::vector<std::filesystem::path> paths;  // never empty
    bool operator==(const Files&) const = default;
  };
  struct Payload {
    ClipboardPayload payload;
    bool operator==(const Payload&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  std::variant<Nothing, Files, Payload> value;
  bool operator==(const PasteContent&) const = default;
};

// The payload to send, decoded after the clipboard is closed; none when no
// part is left. The picture prefers "PNG", then a V5 bitmap, then CF_DIB.
std::optional<ClipboardPayload> clipboard_payload_from_formats(ClipboardFormats formats);

// "CanIncludeInClipboardHistory" as read: the clipboard is private when the
// marker holds at least 4 bytes, at most its cap, and its first 32-bit
// little-endian value is 0.
bool history_marker_makes_private(std::span<const std::uint8_t> marker);

// CF_UNICODETEXT as written: UTF-16LE and one zero unit.
Bytes clipboard_text_bytes(std::string_view text);

// The bytes followed by one zero byte, as "HTML Format" and "Rich Text
// Format" are written.
Bytes with_zero_byte(std::span<const std::uint8_t> bytes);

// "Preferred DropEffect" as written with every file list: copy.
Bytes drop_effect_copy_bytes();

// CF_HDROP as written: a 20-byte DROPFILES header for wide names, each path
// with one zero unit (unpaired surrogates replaced), then one more.
Bytes dropfiles_block(std::span<const std::u16string> paths);

// Whether a file's name ends in one of the picture extensions that a
// program may leave beside a copied picture (ASCII case ignored; a name
// whose only dot is its first character has no extension).
bool has_picture_extension(std::string_view file_name);

// The file list to offer: none when it is empty, or when it is one picture
// file inside the temporary folder while a picture is also on the
// clipboard (the picture then travels as a picture). `inside_temp` tells
// whether a path lies inside the canonical temporary folder.
std::optional<std::vector<std::filesystem::path>> file_list_to_offer(
    std::vector<std::filesystem::path> paths, bool has_picture,
    const std::function<bool(const std::filesystem::path&)>& inside_temp);

}  // namespace pavrel::win
