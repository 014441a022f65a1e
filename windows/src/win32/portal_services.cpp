// The program's own portal services: Windows' decoder, the default sound
// device, the clipboard, file sending and the drop target.
#include "pavrel/windows/win32/portal_services.hpp"

#include <utility>

#include "pavrel/core/viewer/transfer/portal_files.hpp"
#include "pavrel/windows/portal_drop.hpp"
#include "pavrel/windows/win32/clipboard.hpp"
#include "pavrel/windows/win32/drag_out.hpp"
#include "pavrel/windows/win32/mf_h264_decoder.hpp"
#include "pavrel/windows/win32/sound_output.hpp"

namespace pavrel::win {

PortalServices real_portal_services() {
  PortalServices services;
  services.make_decoder = [] { return create_h264_decoder(); };
  services.start_sound = [](OwnedThreads& owner) { return start_sound_output(owner); };
  services.read_clipboard = [](bool want_files) { return read_clipboard_for_paste(want_files); };
  services.send_pasted_files = [](const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                                  std::vector<std::filesystem::path> paths, std::function<void()> arrived) {
    pavrel::send_pasted_files(link, portal_id, std::move(paths), std::move(arrived));
  };
  services.drag_out = drag_files_out;
  services.files_dropped = [](const std::shared_ptr<LinkCore>& link, std::uint64_t portal_id,
                              std::vector<std::filesystem::path> paths) {
    on_files_dropped(link, portal_id, std::move(paths));
  };
  return services;
}

}  // namespace pavrel::win
