#include "pavrel/windows/win32/input_injection.hpp"

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

#include "pavrel/core/os/win32/unique_handle.hpp"
#include "pavrel/windows/input_plan.hpp"

namespace pavrel::win {
namespace {

static_assert(kMouseMove == MOUSEEVENTF_MOVE && kMouseLeftDown == MOUSEEVENTF_LEFTDOWN &&
              kMouseLeftUp == MOUSEEVENTF_LEFTUP && kMouseRightDown == MOUSEEVENTF_RIGHTDOWN &&
              kMouseRightUp == MOUSEEVENTF_RIGHTUP && kMouseMiddleDown == MOUSEEVENTF_MIDDLEDOWN &&
              kMouseMiddleUp == MOUSEEVENTF_MIDDLEUP && kMouseWheel == MOUSEEVENTF_WHEEL &&
              kMouseHorizontalWheel == MOUSEEVENTF_HWHEEL && kMouseVirtualDesk == MOUSEEVENTF_VIRTUALDESK &&
              kMouseAbsolute == MOUSEEVENTF_ABSOLUTE);
static_assert(kKeyExtended == KEYEVENTF_EXTENDEDKEY && kKeyUp == KEYEVENTF_KEYUP &&
              kKeyScanCode == KEYEVENTF_SCANCODE);

std::uint32_t process_of(HWND window) {
  DWORD process = 0;
  if (window == nullptr || GetWindowThreadProcessId(window, &process) == 0) return 0;
  return process;
}

LONG to_long(std::int64_t value) {
  return static_cast<LONG>(std::clamp<std::int64_t>(value, std::numeric_limits<LONG>::min(),
                                                    std::numeric_limits<LONG>::max()));
}

INPUT to_input(const InputRecord& record) {
  INPUT input{};
  if (record.kind == InputRecord::Kind::mouse) {
    input.type = INPUT_MOUSE;
    input.mi.dx = record.dx;
    input.mi.dy = record.dy;
    // The wheel amount is signed; the field holds its bits.
    input.mi.mouseData = static_cast<DWORD>(record.mouse_data);
    input.mi.dwFlags = record.flags;
  } else {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = 0;
    input.ki.wScan = record.scan;
    input.ki.dwFlags = record.flags;
  }
  return input;
}

}  // namespace

HWND window_handle(WindowId id) {
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(id)));
}

bool window_belongs_to(HWND target, HWND window) {
  if (window == nullptr) return false;
  if (GetAncestor(window, GA_ROOT) == target || GetAncestor(window, GA_ROOTOWNER) == target) return true;
  const std::uint32_t process = process_of(window);
  return process != 0 && process == process_of(target);
}

void bring_window_forward(HWND target) {
  if (IsIconic(target)) ShowWindowAsync(target, SW_RESTORE);
  if (!window_belongs_to(target, GetForegroundWindow())) SetForegroundWindow(target);
}

std::optional<std::uint32_t> process_integrity_level(HANDLE process) {
  HANDLE token_handle = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token_handle)) return std::nullopt;
  const os::UniqueHandle token(token_handle);
  DWORD asked = 0;
  GetTokenInformation(token.get(), TokenIntegrityLevel, nullptr, 0, &asked);
  // Whole 8-byte words keep the label's structure aligned.
  std::vector<std::uint64_t> buffer(integrity_label_buffer_size(asked) / 8);
  DWORD size = static_cast<DWORD>(buffer.size() * 8);
  if (!GetTokenInformation(token.get(), TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  const PSID sid = label->Label.Sid;
  if (sid == nullptr || !IsValidSid(sid)) return std::nullopt;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, count - 1u));
}

std::uint32_t own_process_integrity_level() {
  // Computed by the first caller; the others wait for it.
  static const std::uint32_t level = own_integrity_level(process_integrity_level(GetCurrentProcess()));
  return level;
}

IntegrityReading read_process_integrity(std::uint32_t process) {
  HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
  if (opened == nullptr) return IntegrityReading{};
  const os::UniqueHandle handle(opened);
  return IntegrityReading{true, process_integrity_level(handle.get())};
}

std::uint32_t WindowsInputDesk::window_process(WindowId window) { return process_of(window_handle(window)); }

FrameRect WindowsInputDesk::window_frame(WindowId window) { return parts_.window_frame(window_handle(window)); }

std::uint32_t WindowsInputDesk::window_dpi(WindowId window) { return GetDpiForWindow(window_handle(window)); }

VirtualScreen WindowsInputDesk::virtual_screen() {
  return VirtualScreen{GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                       GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

std::optional<std::uint32_t> WindowsInputDesk::own_integrity_level() { return own_process_integrity_level(); }

IntegrityReading WindowsInputDesk::process_integrity(std::uint32_t process) {
  if (parts_.process_integrity) return parts_.process_integrity(process);
  return read_process_integrity(process);
}

bool WindowsInputDesk::window_at_belongs_to(WindowId target, ScreenPoint point) {
  return window_belongs_to(window_handle(target), WindowFromPoint(POINT{to_long(point.x), to_long(point.y)}));
}

bool WindowsInputDesk::foreground_belongs_to(WindowId target) {
  return window_belongs_to(window_handle(target), GetForegroundWindow());
}

void WindowsInputDesk::bring_forward(WindowId target) { bring_window_forward(window_handle(target)); }

Clock::Instant WindowsInputDesk::now() { return std::chrono::steady_clock::now(); }

void WindowsInputDesk::sleep(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

void WindowsInputDesk::send(std::span<const InputRecord> records) {
  // An event makes at most three records: a fixed array keeps the call free
  // of allocation, and a longer list still goes out whole, in one call.
  INPUT fixed[4];
  std::vector<INPUT> longer;
  INPUT* inputs = fixed;
  if (records.size() > std::size(fixed)) {
    longer.resize(records.size());
    inputs = longer.data();
  }
  for (std::size_t i = 0; i < records.size(); ++i) inputs[i] = to_input(records[i]);
  SendInput(static_cast<UINT>(records.size()), inputs, sizeof(INPUT));
}

}  // namespace pavrel::win
