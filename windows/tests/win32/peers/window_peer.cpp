// Another application whose windows the backend lists: a program with a
// version resource (its description is the name it is listed by). It makes
// one titled window, or, given a parent window's handle, a store app's
// content child ("Windows.UI.Core.CoreWindow") under it; it sets the named
// event once the window exists and runs until the window is closed.
//   window_peer <event name> <title>
//   window_peer <event name> <title> <parent handle, decimal>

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

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const std::string event_name = argv[1];
  const std::wstring title = widen(argv[2]);
  HWND parent = argc == 4 ? reinterpret_cast<HWND>(static_cast<std::intptr_t>(std::strtoll(argv[3], nullptr, 10)))
                          : nullptr;

  const wchar_t* class_name = parent != nullptr ? L"Windows.UI.Core.CoreWindow" : L"PavrelWindowPeer";
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = peer_proc;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  if (RegisterClassW(&window_class) == 0) return 3;
  HWND window = parent != nullptr
                    ? CreateWindowExW(0, class_name, title.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, parent,
                                      nullptr, window_class.hInstance, nullptr)
                    : CreateWindowExW(0, class_name, title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 120, 90, 400,
                                      300, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 4;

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
