// pavrel.exe: what a process needs around the program's composition. A
// second start hands over to the running program before it touches
// anything; the first runs the program until the quit and ends with its
// code.

#include <windows.h>
#include <shellapi.h>

#include <string>
#include <string_view>
#include <vector>

#include <objbase.h>

#include "pavrel/app/win32/program.hpp"
#include "pavrel/app/win32/single_instance.hpp"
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
  const int code = win32::run_program(arguments());
  // The program's own threads are joined by now; the process's static
  // owners (the clipboard's and the drag catcher's windows) end with it.
  ExitProcess(static_cast<UINT>(code));
}
