// pavrel.exe: a second start hands over to the running program before it
// touches anything; the first prepares the app, runs the setup hook once the
// loop is ready, and runs the loop until the quit asks for its exit.

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pavrel/app/startup.hpp"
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
  win32::SingleInstance instance;
  if (!instance.first()) {
    win32::hand_over_to_first();
    return 0;
  }
  PreparedApp prepared = prepare_app(arguments(), win32::windows_start_parts(), win32::windows_sharing_parts());
  std::shared_ptr<win32::MainLoop> loop;
  loop = win32::MainLoop::create([&prepared] { on_second_instance(*prepared.app); });
  if (!loop) {
    prepared.app->log->write("Couldn't start: the main window could not be made.");
    return 0;
  }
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
