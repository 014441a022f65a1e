// The clipboard as the program reads and writes it: one opener at a time in
// the process, a bounded wait for other applications, and the hidden
// window that owns what the program puts there.

#include "pavrel/windows/win32/clipboard.hpp"

#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "pavrel/base/guarded.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/core/os/paths.hpp"
#include "pavrel/windows/drop_file_names.hpp"
#include "pavrel/windows/cf_html.hpp"
#include "pavrel/windows/clipboard_image.hpp"
#include "pavrel/windows/open_retry.hpp"
#include "pavrel/windows/utf16.hpp"
#include "clipboard_owner_thread.hpp"

namespace pavrel::win {
namespace {


// Held from each successful open to its close, never across the retry
// sleeps. While one thread holds the clipboard with the shared owner
// window, another thread opening with that window succeeds too, and two
// writes could mix their parts; this keeps one opener per process.
struct ClipboardOpener {};
Guarded<ClipboardOpener>& opener_lock() {
  static Guarded<ClipboardOpener> lock{"clipboard opener"};
  return lock;
}
// The opener lock while this thread has the clipboard open: taken at the
// open, let go at the close, which the same thread makes.
thread_local std::optional<Guarded<ClipboardOpener>::Lock> held_opener;

// Closes on every path out of the scope that opened.
class OpenedClipboard {
 public:
  explicit OpenedClipboard(bool opened) : opened_(opened) {}
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  ~OpenedClipboard() { close(); }
  explicit operator bool() const { return opened_; }
  void close() {
    if (opened_) close_clipboard();
    opened_ = false;
  }
  // Leaves the clipboard open for a caller who closes it.
  void release() { opened_ = false; }

 private:
  bool opened_;
};

bool format_available(UINT format) { return format != 0 && IsClipboardFormatAvailable(format) != 0; }

std::wstring wide_name(std::u16string_view name) { return std::wstring(name.begin(), name.end()); }

std::u16string path_units(const std::filesystem::path& path) {
  const auto& native = path.native();
  return std::u16string(native.begin(), native.end());
}

std::filesystem::path path_of_units(std::u16string_view units) {
  const std::u16string repaired = utf16_repaired(units);
  return std::filesystem::path(std::wstring(repaired.begin(), repaired.end()));
}

// The one test of the temporary folder that staging uses too.
bool inside_temp_folder(const std::filesystem::path& path) {
  const auto temp = os::canonical_temp_dir();
  return temp && os::is_inside(path, *temp);
}

std::optional<ClipboardPayload> read_clipboard_or_throw() {
  ClipboardFormats formats;
  {
    OpenedClipboard opened(open_clipboard_if_shareable(kClipboardReadWait));
    if (!opened) return std::nullopt;
    formats = read_clipboard_formats();
  }
  return clipboard_payload_from_formats(std::move(formats));
}

std::optional<std::vector<std::filesystem::path>> read_clipboard_files_or_throw() {
  std::optional<ClipboardFileList> list;
  {
    OpenedClipboard opened(open_clipboard_if_shareable(kClipboardReadWait));
    if (!opened) return std::nullopt;
    list = clipboard_file_list();
  }
  if (!list) return std::nullopt;
  return drop_temp_image_file(std::move(list->paths), list->has_picture);
}

PasteContent read_clipboard_for_paste_or_throw(bool want_files) {
  std::optional<ClipboardFileList> list;
  ClipboardFormats formats;
  {
    OpenedClipboard opened(open_clipboard_if_shareable(kClipboardPasteWait));
    if (!opened) return {};
    if (want_files) list = clipboard_file_list();
    formats = read_clipboard_formats();
  }
  if (list) {
    if (auto kept = drop_temp_image_file(std::move(list->paths), list->has_picture)) {
      return {PasteContent::Files{std::move(*kept)}};
    }
  }
  if (auto payload = clipboard_payload_from_formats(std::move(formats))) {
    return {PasteContent::Payload{std::move(*payload)}};
  }
  return {};
}

void write_clipboard_or_throw(HWND owner, const ClipboardPayload& payload) {
  // The picture is converted before opening, so the short opening is
  // spent only on copying.
  std::optional<Bytes> dib;
  if (payload.png) dib = png_to_dib(*payload.png, kClipboardMaxPixels);
  OpenedClipboard opened(open_clipboard(true, owner, kClipboardWriteWait));
  if (!opened) return;
  EmptyClipboard();
  if (payload.text) set_clipboard_bytes(CF_UNICODETEXT, clipboard_text_bytes(*payload.text));
  if (payload.html) {
    set_clipboard_bytes(clipboard_format_id(kHtmlFormatName), with_zero_byte(html_to_cf_html(*payload.html)));
  }
  if (payload.rtf) set_clipboard_bytes(clipboard_format_id(kRtfFormatName), with_zero_byte(*payload.rtf));
  if (payload.png) {
    set_clipboard_bytes(clipboard_format_id(kPngFormatName), *payload.png);
    if (dib) set_clipboard_bytes(CF_DIB, *dib);
  }
}

FilesOnClipboard put_files_or_throw(HWND owner, const std::vector<std::filesystem::path>& paths) {
  std::vector<std::u16string> names;
  names.reserve(paths.size());
  for (const auto& path : paths) names.push_back(path_units(path));
  const Bytes block = dropfiles_block(names);
  OpenedClipboard opened(open_clipboard(true, owner, kClipboardWriteWait));
  if (!opened) return {};
  EmptyClipboard();
  set_clipboard_bytes(CF_HDROP, block);
  set_clipboard_bytes(clipboard_format_id(kDropEffectFormatName), drop_effect_copy_bytes());
  opened.close();
  return {true, clipboard_sequence()};
}

}  // namespace

UINT clipboard_format_id(std::u16string_view name) {
  const std::wstring wide = wide_name(name);
  return RegisterClipboardFormatW(wide.c_str());
}

bool open_clipboard(bool as_owner, HWND owner, std::chrono::nanoseconds deadline) {
  return open_with_retry(deadline, [&] {
    auto held = opener_lock().try_lock();
    if (!held) return false;
    if (OpenClipboard(as_owner ? owner : nullptr) == 0) return false;
    held_opener.emplace(std::move(*held));
    return true;
  });
}

void close_clipboard() {
  CloseClipboard();
  held_opener.reset();
}

bool open_clipboard_if_shareable(std::chrono::nanoseconds deadline) {
  if (!open_clipboard(false, nullptr, deadline)) return false;
  OpenedClipboard opened(true);
  if (format_available(clipboard_format_id(kExcludeMonitorFormatName))) return false;
  if (format_available(clipboard_format_id(kViewerIgnoreFormatName))) return false;
  const auto marker = read_clipboard_format(clipboard_format_id(kHistoryFormatName), kHistoryMarkerCap);
  if (marker && history_marker_makes_private(*marker)) return false;
  opened.release();
  return true;
}

std::optional<Bytes> read_clipboard_format(UINT format, std::size_t cap) {
  if (!format_available(format)) return std::nullopt;
  HANDLE data = GetClipboardData(format);
  if (data == nullptr) return std::nullopt;
  const SIZE_T size = GlobalSize(data);
  if (size > cap) return std::nullopt;
  const void* locked = GlobalLock(data);
  if (locked == nullptr) return std::nullopt;
  std::optional<Bytes> bytes;
  try {
    const auto* start = static_cast<const std::uint8_t*>(locked);
    bytes.emplace(start, start + size);
  } catch (const std::bad_alloc&) {
    bytes.reset();
  }
  GlobalUnlock(data);
  return bytes;
}

ClipboardFormats read_clipboard_formats() {
  ClipboardFormats formats;
  formats.png = read_clipboard_format(clipboard_format_id(kPngFormatName), kPngFormatCap);
  if (!formats.png) {
    formats.dibv5 = read_clipboard_format(CF_DIBV5, kBitmapFormatCap);
    formats.dib = read_clipboard_format(CF_DIB, kBitmapFormatCap);
  }
  formats.unicode_text = read_clipboard_format(CF_UNICODETEXT, kTextFormatCap);
  formats.html_format = read_clipboard_format(clipboard_format_id(kHtmlFormatName), kTextFormatCap);
  formats.rtf = read_clipboard_format(clipboard_format_id(kRtfFormatName), kTextFormatCap);
  return formats;
}

std::optional<ClipboardPayload> read_clipboard() {
  try {
    return read_clipboard_or_throw();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<std::filesystem::path>> read_clipboard_files() {
  try {
    return read_clipboard_files_or_throw();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<ClipboardFileList> clipboard_file_list() {
  if (!format_available(CF_HDROP)) return std::nullopt;
  HANDLE drop = GetClipboardData(CF_HDROP);
  if (drop == nullptr) return std::nullopt;
  ClipboardFileList list;
  list.paths = hdrop_file_list(static_cast<HDROP>(drop));
  list.has_picture = format_available(clipboard_format_id(kPngFormatName)) || format_available(CF_DIBV5) ||
                     format_available(CF_DIB);
  return list;
}

std::vector<std::filesystem::path> hdrop_file_list(HDROP drop) {
  // Another program made the block: it is read within its own size, never
  // through DragQueryFileW, which runs past a list whose end is missing.
  std::vector<std::filesystem::path> paths;
  const HGLOBAL block = static_cast<HGLOBAL>(drop);
  const SIZE_T size = GlobalSize(block);
  const void* bytes = size == 0 ? nullptr : GlobalLock(block);
  if (bytes == nullptr) return paths;
  const DropFileNames list = drop_file_names(std::span(static_cast<const std::uint8_t*>(bytes), size));
  GlobalUnlock(block);
  for (const std::u16string& name : list.names) {
    if (list.wide) {
      paths.push_back(path_of_units(name));
      continue;
    }
    const std::string narrow(name.begin(), name.end());
    const int length = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), nullptr, 0);
    if (length <= 0) continue;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()), wide.data(), length);
    paths.emplace_back(std::move(wide));
  }
  return paths;
}

std::optional<std::vector<std::filesystem::path>> drop_temp_image_file(std::vector<std::filesystem::path> paths,
                                                                       bool has_picture) {
  return file_list_to_offer(std::move(paths), has_picture, inside_temp_folder);
}

PasteContent read_clipboard_for_paste(bool want_files) {
  try {
    return read_clipboard_for_paste_or_throw(want_files);
  } catch (const std::exception&) {
    return {};
  }
}

std::uint32_t write_clipboard(const ClipboardPayload& payload) {
  const auto owner = clipboard_owner_window();
  if (!owner) return clipboard_sequence();
  try {
    write_clipboard_or_throw(*owner, payload);
  } catch (const std::exception&) {
    // Whatever was placed before the failure stays; the number tells.
  }
  return clipboard_sequence();
}

FilesOnClipboard put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) {
  const auto owner = clipboard_owner_window();
  if (!owner) return {};
  try {
    return put_files_or_throw(*owner, paths);
  } catch (const std::exception&) {
    return {};
  }
}

void set_clipboard_bytes(UINT format, std::span<const std::uint8_t> bytes) {
  const auto block = copy_to_global_memory(bytes);
  if (!block) return;
  // On success the system owns the block.
  if (SetClipboardData(format, *block) == nullptr) GlobalFree(*block);
}

std::optional<HGLOBAL> copy_to_global_memory(std::span<const std::uint8_t> bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.empty() ? 1 : bytes.size());
  if (block == nullptr) return std::nullopt;
  void* locked = GlobalLock(block);
  if (locked == nullptr) {
    GlobalFree(block);
    return std::nullopt;
  }
  if (!bytes.empty()) std::memcpy(locked, bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

std::expected<HWND, std::string> clipboard_owner_window() {
  // Concurrent first callers wait for the one start. Kept once its thread
  // answered, for the rest of the process; a start the system refused keeps
  // nothing, so the next write tries again.
  static Guarded<std::unique_ptr<ClipboardOwnerThread>> owner("clipboard owner");
  auto held = owner.lock();
  if (!*held) {
    auto started = ClipboardOwnerThread::start();
    if (!started) return std::unexpected(std::move(started.error()));
    *held = std::move(*started);
  }
  return (*held)->window();
}

std::uint32_t clipboard_sequence() { return GetClipboardSequenceNumber(); }

}  // namespace pavrel::win
