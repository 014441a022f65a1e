// The catch plan's desk on Windows: the catcher window is asked across
// threads, each message bounded so that a hung catcher fails the catch
// rather than the caller.

#include "windows_catch_desk.hpp"

#include <thread>

namespace pavrel::win {
namespace {

constexpr UINT kAnswerWait = 2000;

}  // namespace

WindowsCatchDesk::WindowsCatchDesk(HWND catcher) : catcher_(catcher), desk_(WindowsDeskParts{}) {}

std::optional<ScreenPoint> WindowsCatchDesk::cursor() {
  POINT at{};
  if (!GetCursorPos(&at)) return std::nullopt;
  return ScreenPoint{at.x, at.y};
}

bool WindowsCatchDesk::show_catcher(ScreenPoint at) {
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(catcher_, kCatcherShowAt, static_cast<WPARAM>(static_cast<std::int64_t>(at.x)),
                             static_cast<LPARAM>(at.y), SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerWait, &result) != 0;
}

void WindowsCatchDesk::hide_catcher() {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(catcher_, kCatcherHide, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerWait, &result);
}

VirtualScreen WindowsCatchDesk::virtual_screen() { return desk_.virtual_screen(); }

void WindowsCatchDesk::send(const InputRecord& record) { desk_.send(std::span(&record, 1)); }

void WindowsCatchDesk::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace pavrel::win
