#pragma once
// The program's only access to the Windows clipboard: reading it into a
// payload or a file list, writing a received payload or received files, and
// the hidden window that owns what the program writes. Every opening is
// retried for a moment, because every other program shares the clipboard,
// and closed on every path. A clipboard marked private is never read: it
// gives what a busy one gives. Nothing here logs or shows anything.

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/windows/clipboard_formats.hpp"

namespace pavrel::win {

inline constexpr std::chrono::milliseconds kClipboardReadWait{1000};
inline constexpr std::chrono::milliseconds kClipboardPasteWait{250};
inline constexpr std::chrono::milliseconds kClipboardWriteWait{100};

// The number Windows gives a registered format's name (0 on failure).
UINT clipboard_format_id(std::u16string_view name);

// Opens the clipboard, with the owner window when `as_owner`, retrying
// every 10 ms until the deadline. Only one thread of the process holds it
// open at a time.
bool open_clipboard(bool as_owner, HWND owner, std::chrono::nanoseconds deadline);
void close_clipboard();

// Opens without an owner and refuses (closed again) a clipboard marked
// private; true leaves it open for the caller to close.
bool open_clipboard_if_shareable(std::chrono::nanoseconds deadline);

// On an open clipboard: one format's bytes, none when it is absent,
// unreadable or larger than `cap`.
std::optional<Bytes> read_clipboard_format(UINT format, std::size_t cap);
// On an open clipboard: every format a payload is made of, each capped;
// the bitmaps are not read when "PNG" is there.
ClipboardFormats read_clipboard_formats();

// The host's read: none when busy for 1 s, private or empty.
std::optional<ClipboardPayload> read_clipboard();
// The host's file list to offer: none when busy, private, without files,
// or only a temporary copy of a picture that is also on the clipboard.
std::optional<std::vector<std::filesystem::path>> read_clipboard_files();

struct ClipboardFileList {
  std::vector<std::filesystem::path> paths;
  bool has_picture = false;
};
// On an open clipboard: the CF_HDROP list and whether a picture is there too.
std::optional<ClipboardFileList> clipboard_file_list();
std::vector<std::filesystem::path> hdrop_file_list(HDROP drop);
std::optional<std::vector<std::filesystem::path>> drop_temp_image_file(std::vector<std::filesystem::path> paths,
                                                                       bool has_picture);

// The viewer's Ctrl+V: files (when asked for and present), else a payload.
PasteContent read_clipboard_for_paste(bool want_files);

// Writes the parts present (an empty payload still empties the clipboard)
// and returns the sequence number afterwards; the current one unchanged
// when nothing could be written.
std::uint32_t write_clipboard(const ClipboardPayload& payload);

struct FilesOnClipboard {
  bool done = false;
  std::uint32_t sequence = 0;  // meaningful only when done
  bool operator==(const FilesOnClipboard&) const = default;
};
// Puts the paths on the clipboard as files to copy.
FilesOnClipboard put_files_on_clipboard(const std::vector<std::filesystem::path>& paths);

// On a clipboard opened as owner; a block the clipboard refuses is freed.
void set_clipboard_bytes(UINT format, std::span<const std::uint8_t> bytes);
// A movable global block holding a copy of the bytes.
std::optional<HGLOBAL> copy_to_global_memory(std::span<const std::uint8_t> bytes);

// The hidden window that owns what the program writes, made on first use
// on a thread of its own; why it could not be made (not retried), or the
// system's words when it has no thread for it (tried again at the next
// call). A write without the window writes nothing.
std::expected<HWND, std::string> clipboard_owner_window();

std::uint32_t clipboard_sequence();

}  // namespace pavrel::win
