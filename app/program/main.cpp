// pavrel.exe: a second start hands over to the running program before it
// touches anything; the first prepares the app, runs the setup hook once the
// loop is ready, and runs the loop until the quit asks for its exit.

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <objbase.h>

#include "pavrel/app/asset_table.hpp"
#include "pavrel/app/command_dispatcher.hpp"
#include "pavrel/app/startup.hpp"
#include "pavrel/app/tray.hpp"
#include "pavrel/core/os/process.hpp"
#include "pavrel/app/win32/main_loop.hpp"
#include "pavrel/app/win32/single_instance.hpp"
#include "pavrel/app/win32/windows_parts.hpp"
#include "pavrel/windows/utf16.hpp"

namespace {

std::vector<std::string> arguments() {
  std::vector<std::string> out;
  int count = 0;
  LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
  if (list == nullptr) return out;
  for (int i = 0; i < count; ++i) {
    const std::wstring_view wide(list[i]);
    out.push_back(pavrel::win::utf16_to_utf8(std::u16string(wide.begin(), wide.end())));
  }
  LocalFree(list);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace pavrel::app;
  // The web views need a single-threaded apartment on the thread that
  // pumps their messages: the one thread that does not join the
  // multithreaded apartment.
  (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  win32::SingleInstance instance;
  if (!instance.first()) {
    win32::hand_over_to_first();
    return 0;
  }
  PreparedApp prepared = prepare_app(arguments(), win32::windows_start_parts(), win32::windows_sharing_parts());
  // The pages under their policy, on a thread with a large stack; a table
  // that cannot be built ends the program with 101.
  const AssetTable assets = build_asset_table_or_exit(app_ui_files());
  CommandPool pool;
  std::shared_ptr<win32::MainLoop> loop;
  loop = win32::MainLoop::create([&prepared] { on_second_instance(*prepared.app); });
  if (!loop) {
    prepared.app->log->write("Couldn't start: the main window could not be made.");
    return 0;
  }
  loop->attach_tray(win32::TrayHandlers{
      [&prepared](std::string_view id) { on_tray_menu_event(*prepared.app, id); },
      [&prepared](TrayIconEvent event) { on_tray_icon_event(*prepared.app, event); }});
  loop->attach_windows(win32::WindowParts{&assets, make_app_command_bodies(prepared.app), &pool,
                                          prepared.app->data_folder,
                                          std::filesystem::path(pavrel::win::utf8_to_utf16(pavrel::os::program_folder()))});
  // The setup hook runs as the loop's first task.
  loop->post([&prepared, &loop] {
    if (auto setup = setup_app(prepared, loop); !setup) {
      // A tray that cannot be made ends the program; nothing is logged.
      ExitProcess(1);
    }
  });
  const int code = loop->run();
  // The app's threads may be waiting on the network: they end with the
  // process rather than be waited for.
  ExitProcess(static_cast<UINT>(code));
}
