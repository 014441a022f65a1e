#include "pavrel/windows/win32/windows_backend.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/os/io_error.hpp"
#include "pavrel/core/os/paths.hpp"
#include "pavrel/windows/files.hpp"
#include "pavrel/windows/staged_files.hpp"
#include "pavrel/windows/title_bar_probe.hpp"
#include "pavrel/windows/window_facts.hpp"
#include "pavrel/windows/window_thumbnail.hpp"
#include "pavrel/windows/win32/app_identity.hpp"
#include "pavrel/windows/win32/app_sound_capture.hpp"
#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/win32/drag_catcher.hpp"
#include "pavrel/windows/win32/input_injection.hpp"
#include "pavrel/windows/win32/mf_h264_encoder.hpp"
#include "pavrel/windows/win32/session_lock.hpp"
#include "pavrel/windows/win32/window_capture.hpp"
#include "pavrel/windows/win32/window_list.hpp"

namespace pavrel::win {
namespace {

constexpr UINT kResizeFlags = SWP_ASYNCWINDOWPOS | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE;
static_assert(kResizeFlags == 0x4016);
constexpr UINT kHitTestWaitMs = 50;
// Not in every MinGW header: do not bring a cloud placeholder's contents back.
constexpr DWORD kOpenNoRecall = 0x00100000;

std::string last_error_text() { return last_error_message(); }

IoError last_io_error() {
  const auto code = static_cast<int>(GetLastError());
  return IoError{IoKind::Other, os::system_message(code), code};
}

class FileReader final : public ByteReader {
 public:
  explicit FileReader(HANDLE file) : file_(file) {}
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader() override { CloseHandle(file_); }

  std::expected<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override {
    DWORD got = 0;
    const auto asked = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!ReadFile(file_, buffer.data(), asked, &got, nullptr)) return std::unexpected(last_io_error());
    return got;
  }

 private:
  HANDLE file_;
};

HANDLE open_shared(const std::filesystem::path& path, DWORD access, DWORD flags) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, flags, nullptr);
}

}  // namespace


WindowsBackend::WindowsBackend(std::string name, std::string machine_id, WindowsBackendParts parts)
    : name_(std::move(name)),
      machine_id_(std::move(machine_id)),
      presses_("presses"),
      clock_(parts.clock ? std::move(parts.clock) : system_clock()),
      lock_cache_(clock_, parts.session_locked ? std::move(parts.session_locked) : LockCache::Query(query_session_locked)),
      own_process_(GetCurrentProcessId()),
      dwm_(parts.dwm ? std::move(parts.dwm) : system_dwm()),
      // The process's own power calls live as long as the process.
      power_(parts.power ? std::move(parts.power) : std::shared_ptr<PowerCalls>(std::shared_ptr<void>(), &system_power_calls())) {
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
}

Hello WindowsBackend::build_hello() {
  Hello hello;
  hello.protocolVersion = kProtocolVersion;
  hello.machineName = name_;
  hello.machineID = machine_id_;
  hello.capabilities = {"sound", "clipboard", "files"};
  hello.platform = Platform::windows;
  return hello;
}

std::vector<RemoteWindow> WindowsBackend::list_windows() {
  std::vector<RemoteWindow> windows;
  for (HWND window : list_top_level_windows(own_process_, *dwm_)) {
    windows.push_back(describe_window(window, apps_, *dwm_));
  }
  std::vector<std::uint32_t> kept;
  kept.reserve(windows.size());
  for (const RemoteWindow& window : windows) kept.push_back(static_cast<std::uint32_t>(window.pid));
  apps_.prune(kept);
  return windows;
}

std::optional<RemoteWindow> WindowsBackend::find_window(std::uint32_t window_id) {
  // The id comes from a viewer: it is only ever used as a handle that
  // Windows checks, never read through.
  HWND window = window_from_id(window_id);
  if (!IsWindow(window)) return std::nullopt;
  if (window_process(window) == own_process_) return std::nullopt;
  return describe_window(window, apps_, *dwm_);
}

std::optional<Bytes> WindowsBackend::take_thumbnail(const RemoteWindow& window) {
  return take_window_thumbnail(
      window, [this](const RemoteWindow& target) { return start_window_capture(target, false); }, *clock_,
      [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); });
}

std::optional<Bytes> WindowsBackend::load_app_icon(const std::string& app_id) {
  return icons_.load(app_id, apps_, [](const AppInfo& app) { return app_icon_png(app); });
}

PlatformResult<std::unique_ptr<FrameSource>> WindowsBackend::start_window_capture(const RemoteWindow& window,
                                                                                 bool restore) {
  // The id reached here only through find_window or list_windows.
  return win::start_window_capture(window_from_id(window.id), restore, *power_);
}

PlatformResult<std::unique_ptr<FrameSource>> WindowsBackend::start_capture(const RemoteWindow& window) {
  return start_window_capture(window, true);
}

PlatformResult<std::unique_ptr<VideoEncoder>> WindowsBackend::create_encoder(std::uint32_t width, std::uint32_t height,
                                                                             std::uint32_t bits_per_second) {
  return create_h264_encoder(width, height, bits_per_second);
}

PlatformResult<std::unique_ptr<SoundSource>> WindowsBackend::capture_app_sound(const RemoteWindow& window) {
  // The process id is the window record's, which the session looked up
  // itself; a viewer never names a process.
  auto capture = AppSoundCapture::open(static_cast<std::uint32_t>(window.pid));
  if (!capture) return std::unexpected(std::move(capture.error()));
  return std::unique_ptr<SoundSource>(std::move(*capture));
}

std::optional<InputRefusal> WindowsBackend::inject_input(const RemoteWindow& window, const InputEvent& event) {
  WindowsInputDesk desk(WindowsDeskParts{[dwm = dwm_](HWND target) { return window_frame(target, *dwm); }, {}});
  return win::inject_input(desk, presses_, window, event);
}

PlatformResult<void> WindowsBackend::resize_window(const RemoteWindow& window, double width, double height) {
  HWND handle = window_from_id(window.id);
  const double scale = dpi_scale(window_dpi(handle));
  const FrameRect frame = window_frame(handle, *dwm_);
  RECT rect{};
  if (!GetWindowRect(handle, &rect)) return std::unexpected(last_error_text());
  const std::int32_t outer_width =
      outer_extent(resize_pixels(width, scale), static_cast<std::int64_t>(rect.right) - rect.left,
                   static_cast<std::int64_t>(frame.right) - frame.left);
  const std::int32_t outer_height =
      outer_extent(resize_pixels(height, scale), static_cast<std::int64_t>(rect.bottom) - rect.top,
                   static_cast<std::int64_t>(frame.bottom) - frame.top);
  if (!SetWindowPos(handle, nullptr, 0, 0, outer_width, outer_height, kResizeFlags)) {
    return std::unexpected(last_error_text());
  }
  return {};
}

std::optional<TitleBar> WindowsBackend::find_title_bar(const RemoteWindow& window) {
  HWND handle = window_from_id(window.id);
  const FrameRect frame = window_frame(handle, *dwm_);
  return probe_title_bar(frame, window_dpi(handle), [handle](std::int64_t x, std::int64_t y) -> std::optional<std::int64_t> {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(handle, WM_NCHITTEST, 0, static_cast<LPARAM>(hit_test_lparam(x, y)), SMTO_ABORTIFHUNG,
                            kHitTestWaitMs, &answer) == 0) {
      return std::nullopt;
    }
    // The answer is a signed LRESULT (HTTRANSPARENT is −1).
    return static_cast<std::int64_t>(static_cast<LRESULT>(answer));
  });
}

bool WindowsBackend::is_locked() { return lock_cache_.is_locked(); }

std::uint32_t WindowsBackend::clipboard_sequence() { return win::clipboard_sequence(); }

std::optional<ClipboardPayload> WindowsBackend::read_clipboard() { return win::read_clipboard(); }

std::uint32_t WindowsBackend::write_clipboard(const ClipboardPayload& payload) { return win::write_clipboard(payload); }

std::optional<FileFolders> WindowsBackend::file_folders() {
  auto downloads = win::downloads_folder();
  if (!downloads) return std::nullopt;
  const std::filesystem::path data = data_dir();
  return FileFolders{std::move(*downloads), data / os::path_from_utf8(win::kPastedFolder),
                     data / os::path_from_utf8(win::kOfferedFolder)};
}

std::optional<std::uint64_t> WindowsBackend::free_space(const std::filesystem::path& path) {
  return win::free_disk_space(path);
}

std::expected<void, IoError> WindowsBackend::mark_downloaded(const std::filesystem::path& path) {
  return win::mark_from_internet(path);
}

PlatformResult<std::uint32_t> WindowsBackend::put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) {
  const FilesOnClipboard put = win::put_files_on_clipboard(paths);
  if (!put.done) return std::unexpected(std::string("The clipboard couldn't take the files."));
  return put.sequence;
}

std::optional<std::vector<std::filesystem::path>> WindowsBackend::offered_files() {
  auto paths = read_clipboard_files();
  if (!paths) return std::nullopt;
  // Files in the temporary folder are linked where their program cannot
  // delete them while they are on offer.
  return stage_offered_files(*paths, os::canonical_temp_dir(),
                             data_dir() / std::filesystem::path(std::string(kOfferedFolder)));
}

bool WindowsBackend::can_open_file(const std::filesystem::path& path) {
  HANDLE file = open_shared(path, FILE_GENERIC_READ, kOpenNoRecall);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::expected<std::unique_ptr<ByteReader>, IoError> WindowsBackend::open_file(const std::filesystem::path& path) {
  HANDLE file = open_shared(path, GENERIC_READ, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(last_io_error());
  return std::make_unique<FileReader>(file);
}

// The stream's window plays no part: the drag is wherever the cursor is.
CaughtDrag WindowsBackend::catch_drag(const RemoteWindow&) { return win::catch_drag(); }

}  // namespace pavrel::win
