#pragma once
// The portals' thread: one thread runs the message loop of every portal
// window of the process. A hidden opener window on it turns open requests
// into portal windows; each portal gets its picture slot, its sound, and a
// sound feeder and a video pipeline thread that the portals' thread owns
// and joins. Quitting destroys every portal (closing each on its link),
// joins every thread of a portal, then the portals' thread itself.

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/pipeline/h264_decoder.hpp"
#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/proto/window_records.hpp"
#include "pavrel/windows/clipboard_formats.hpp"
#include "pavrel/windows/portal_placement.hpp"

namespace pavrel::win {

inline constexpr UINT kOpenRequestsMessage = WM_APP + 1;

// What a portal reaches outside its window: the program's real calls, or
// a test's scripts.
struct PortalServices {
  H264DecoderFactory make_decoder;
  // Its playback thread goes into the owner given (the portals' thread's).
  std::function<std::shared_ptr<SoundPlayerHold>(OwnedThreads& owner)> start_sound;
  std::function<PasteContent(bool want_files)> read_clipboard;
  // A paste's files to the host's clipboard; `arrived` is called once they
  // are there.
  std::function<void(const std::shared_ptr<ViewerLink>& link, std::uint64_t portal_id,
                     std::vector<std::filesystem::path> paths, std::function<void()> arrived)>
      send_pasted_files;
  // Files dropped on a portal; with none, the portal takes no drops.
  std::function<void(const std::shared_ptr<ViewerLink>& link, std::uint64_t portal_id,
                     std::vector<std::filesystem::path> paths)>
      files_dropped;
  // A drag of the host's files out of a portal; none runs the system's.
  std::function<std::optional<std::string>(std::vector<OfferedFile> files, DragFetchJob job)> drag_out;
  std::shared_ptr<const Clock> clock = system_clock();
  // Told on the portals' thread once a portal is shown; the program needs
  // nothing here, tests wait on it.
  std::function<void(HWND window)> opened;
};

// Windows' decoder, the default sound device, the clipboard, the file
// sending and the drop target.
PortalServices real_portal_services();

class Portals {
 public:
  // Starts the thread and waits until its opener is ready.
  static Portals start(PortalServices services = real_portal_services());
  Portals(Portals&&) noexcept;
  Portals& operator=(Portals&&) noexcept;
  ~Portals();

  // Opens the window as a portal on the monitor under the pointer, at that
  // monitor's scale. After quit the portal is closed on the link at once.
  void open_at_cursor(const std::shared_ptr<ViewerLink>& link, const RemoteWindow& window, const std::string& host);
  // The same on a given work area and scale.
  void open(const std::shared_ptr<ViewerLink>& link, const RemoteWindow& window, const std::string& host,
            double scale, const PortalRect& work_area);
  // Destroys every portal and joins every thread; later opens are refused.
  void quit();

  // The portal windows now open, in opening order.
  [[nodiscard]] std::vector<HWND> windows() const;
  [[nodiscard]] DWORD thread_id() const;

  struct Shared;

 private:
  Portals(std::shared_ptr<Shared> shared, std::thread thread);
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

}  // namespace pavrel::win
