#include "pavrel/app/win32/program.hpp"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "pavrel/app/asset_table.hpp"
#include "pavrel/app/app_command_bodies.hpp"
#include "pavrel/app/command_pool.hpp"
#include "pavrel/app/startup.hpp"
#include "pavrel/app/tray_events.hpp"
#include "pavrel/app/win32/main_loop.hpp"
#include "pavrel/app/win32/windows_parts.hpp"
#include "pavrel/core/os/process.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/dns_api.hpp"

namespace pavrel::app::win32 {

int run_program(const std::vector<std::string>& arguments, const ProgramStarted& started) {
  win::DnsApi& dns = win::system_dns_api();
  return run_composed(arguments, windows_start_parts(dns), windows_sharing_parts(dns), started);
}

int run_composed(const std::vector<std::string>& arguments, const StartParts& start, SharingParts sharing,
                 const ProgramStarted& started) {
  PreparedApp prepared = prepare_app(arguments, start, std::move(sharing));
  // The pages under their policy, on a thread with a large stack; a table
  // that cannot be built ends the program with 101.
  const AssetTable assets = build_asset_table_or_exit(app_ui_files());
  CommandPool pool;
  std::shared_ptr<MainLoop> loop = MainLoop::create([&prepared] { on_second_instance(*prepared.app); });
  if (!loop) {
    prepared.app->log->write("Couldn't start: the main window could not be made.");
    return 0;
  }
  loop->attach_tray(TrayHandlers{
      [&prepared](std::string_view id) { on_tray_menu_event(*prepared.app, id); },
      [&prepared](TrayIconEvent event) { on_tray_icon_event(*prepared.app, event); }});
  loop->attach_windows(WindowParts{
      .assets = &assets,
      .bodies = make_app_command_bodies(prepared.app),
      .pool = &pool,
      .data_folder = prepared.app->data_folder,
      .program_folder = std::filesystem::path(win::utf8_to_utf16(os::program_folder())),
      .log = prepared.app->log,
  });
  // The setup hook runs as the loop's first task.
  loop->post([&prepared, &loop, &started] {
    if (auto setup = setup_app(prepared, loop); !setup) {
      // A tray that cannot be made ends the program; nothing is logged.
      ExitProcess(1);
    }
    if (started) started(prepared.app);
  });
  const int code = loop->run();
  // The quit has stopped sharing and closed every portal. The windows let go
  // of the command bodies (which hold the App, which holds the loop), the
  // pool runs what is queued and joins its threads, and then the App's
  // threads are joined here, on the program's own thread: the worker at
  // once, or at the end of a service call under way. Whoever lets go of the
  // App last then joins nothing: never one of its own threads joining
  // itself.
  loop->detach_windows();
  pool.close();
  prepared.app->close();
  return code;
}

}  // namespace pavrel::app::win32
