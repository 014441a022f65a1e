// Another application on the desktop, for the input tests: one plain window
// at the rectangle given, topmost when asked, in a process of its own. It
// sets the named event once the window shows and runs until the window is
// closed.
//   desk_peer <event name> <left> <top> <right> <bottom> <topmost: 0 or 1>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <string>

namespace {

LRESULT CALLBACK peer_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  const std::string event_name = argv[1];
  const int left = std::atoi(argv[2]);
  const int top = std::atoi(argv[3]);
  const int right = std::atoi(argv[4]);
  const int bottom = std::atoi(argv[5]);
  const bool topmost = std::atoi(argv[6]) != 0;

  WNDCLASSW window_class{};
  window_class.lpfnWndProc = peer_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"PavrelDeskPeer";
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  if (RegisterClassW(&window_class) == 0) return 3;
  HWND window = CreateWindowExW(topmost ? WS_EX_TOPMOST : 0, L"PavrelDeskPeer", L"Desk peer", WS_POPUP | WS_VISIBLE, left,
                                top, right - left, bottom - top, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 4;
  UpdateWindow(window);

  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
  if (ready == nullptr) return 5;
  SetEvent(ready);
  CloseHandle(ready);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
