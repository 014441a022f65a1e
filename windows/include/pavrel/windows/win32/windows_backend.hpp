#pragma once
// The host's platform operations on Windows: the one object through which
// every host session lists the local windows, follows, measures and resizes
// them, names their applications and draws their icons, injects input,
// reads and writes the clipboard and opens files. Built once, the first
// time sharing starts, and shared by every session; every operation may be
// called from several threads at once. Windows only.

#include <cstdint>
#include <memory>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/windows/app_cache.hpp"
#include "pavrel/windows/icon_cache.hpp"
#include "pavrel/windows/input_plan.hpp"
#include "pavrel/windows/lock_cache.hpp"
#include "pavrel/windows/power.hpp"
#include "pavrel/windows/win32/dwm_queries.hpp"

namespace pavrel::win {

// What a test may replace; each left empty is the system's own.
struct WindowsBackendParts {
  std::shared_ptr<DwmQueries> dwm;
  std::shared_ptr<const Clock> clock;
  LockCache::Query session_locked;
  // Keeping the display awake while a stream's capture runs.
  std::shared_ptr<PowerCalls> power;
};

class WindowsBackend final : public PlatformBackend {
 public:
  // Makes the process per-monitor DPI aware (version 2) first; a refusal
  // (the awareness was already set) is ignored.
  WindowsBackend(std::string name, std::string machine_id, WindowsBackendParts parts = {});

  Hello build_hello() override;
  std::vector<RemoteWindow> list_windows() override;
  std::optional<RemoteWindow> find_window(std::uint32_t window_id) override;
  std::optional<Bytes> take_thumbnail(const RemoteWindow& window) override;
  std::optional<Bytes> load_app_icon(const std::string& app_id) override;
  PlatformResult<std::unique_ptr<FrameSource>> start_capture(const RemoteWindow& window) override;
  PlatformResult<std::unique_ptr<VideoEncoder>> create_encoder(std::uint32_t width, std::uint32_t height,
                                                               std::uint32_t bits_per_second) override;
  PlatformResult<std::unique_ptr<SoundSource>> capture_app_sound(const RemoteWindow& window) override;
  std::optional<InputRefusal> inject_input(const RemoteWindow& window, const InputEvent& event) override;
  PlatformResult<void> resize_window(const RemoteWindow& window, double width, double height) override;
  std::optional<TitleBar> find_title_bar(const RemoteWindow& window) override;
  bool is_locked() override;
  std::uint32_t clipboard_sequence() override;
  std::optional<ClipboardPayload> read_clipboard() override;
  std::uint32_t write_clipboard(const ClipboardPayload& payload) override;
  std::optional<FileFolders> file_folders() override;
  std::optional<std::uint64_t> free_space(const std::filesystem::path& path) override;
  std::expected<void, IoError> mark_downloaded(const std::filesystem::path& path) override;
  PlatformResult<std::uint32_t> put_files_on_clipboard(const std::vector<std::filesystem::path>& paths) override;
  std::optional<std::vector<std::filesystem::path>> offered_files() override;
  bool can_open_file(const std::filesystem::path& path) override;
  std::expected<std::unique_ptr<ByteReader>, IoError> open_file(const std::filesystem::path& path) override;
  CaughtDrag catch_drag(const RemoteWindow& window) override;

  // The caches, for the tests that watch them.
  AppCache& apps() { return apps_; }
  IconCache& icons() { return icons_; }
  [[nodiscard]] std::uint32_t own_process() const { return own_process_; }

 private:
  PlatformResult<std::unique_ptr<FrameSource>> start_window_capture(const RemoteWindow& window, bool restore);

  std::string name_;
  std::string machine_id_;
  AppCache apps_;
  IconCache icons_;
  Guarded<RefusedPresses> presses_;
  std::shared_ptr<const Clock> clock_;
  LockCache lock_cache_;
  std::uint32_t own_process_;
  std::shared_ptr<DwmQueries> dwm_;
  std::shared_ptr<PowerCalls> power_;
};

}  // namespace pavrel::win
