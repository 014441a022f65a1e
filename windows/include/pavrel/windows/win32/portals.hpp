#pragma once
// The portals' thread: one thread runs the message loop of every portal
// window of the process. A hidden opener window on it turns open requests
// into portal windows; each portal gets its picture slot, its sound, and a
// sound feeder and a video pipeline thread that the portals' thread owns
// and joins. Quitting destroys every portal (closing each on its link),
// joins every thread of a portal, then the portals' thread itself.

#include <windows.h>

#include <cstdint>
#include <expected>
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
#include "pavrel/windows/win32/portal_services.hpp"

namespace pavrel::win {

class Portals {
 public:
  // Starts the thread and waits until its opener is ready; the system's
  // reason when it has no thread for it, or the thread no opener window
  // (that thread has then ended).
  static std::expected<Portals, IoError> start(PortalServices services = real_portal_services());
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
