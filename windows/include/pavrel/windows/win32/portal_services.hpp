#pragma once
// What a portal reaches outside its window (the decoder, sound, the
// clipboard, file sending, drops and drags out), as one record: the
// program's real calls, or a test's scripts. Windows only.

#include <windows.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/core/viewer/pipeline/h264_decoder.hpp"
#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/windows/clipboard_formats.hpp"
#include "pavrel/windows/win32/message_window.hpp"

namespace pavrel::win {

// What a portal reaches outside its window: the program's real calls, or
// a test's scripts.
struct PortalServices {
  H264DecoderFactory make_decoder;
  // Its playback thread goes into the owner given (the portals' thread's);
  // the system's reason when it has no thread for it. None plays silence
  // without a thread.
  std::function<std::expected<std::shared_ptr<SoundPlayerHold>, IoError>(OwnedThreads& owner)> start_sound;
  std::function<PasteContent(bool want_files)> read_clipboard;
  // A paste's files to the host's clipboard; `arrived` is called once they
  // are there.
  std::function<void(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                     std::vector<std::filesystem::path> paths, std::function<void()> arrived)>
      send_pasted_files;
  // Files dropped on a portal; with none, the portal takes no drops.
  std::function<void(const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                     std::vector<std::filesystem::path> paths)>
      files_dropped;
  // A drag of the host's files out of a portal; none runs the system's.
  std::function<std::optional<std::string>(std::vector<OfferedFile> files, DragFetchJob job)> drag_out;
  std::shared_ptr<const Clock> clock = system_clock();
  // Told on the portals' thread once a portal is shown; the program needs
  // nothing here, tests wait on it.
  std::function<void(HWND window)> opened;
  // The portals' hidden opener window, made on their thread: the system's,
  // or a test's stand-in that the system refuses.
  std::function<std::expected<HWND, std::string>(const wchar_t* class_name, WNDPROC procedure)> make_hidden_window =
      create_message_window;
};

// Windows' decoder, the default sound device, the clipboard, the file
// sending and the drop target.
PortalServices real_portal_services();

}  // namespace pavrel::win
