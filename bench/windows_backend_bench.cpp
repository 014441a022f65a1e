// Listing the desktop's windows through WindowsBackend (its "apps" cache
// warm, the window manager's answers from the window rectangle), beside
// the same per-window Windows calls made bare, which is the limit. The
// windows are another process's: this program starts itself again as that
// process, with 200 titled windows. Windows only; runs under Wine with a
// display. Built by a Windows build with PAVREL_BENCH on and
// PAVREL_WIN_BENCHMARK naming the prefix of a cross-built Google Benchmark.
#include <benchmark/benchmark.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/core/os/process.hpp"
#include "pavrel/testing/process.hpp"
#include "pavrel/windows/win32/window_list.hpp"
#include "pavrel/windows/win32/windows_backend.hpp"

namespace {

using namespace pavrel;
using namespace pavrel::win;
using pavrel::testing::ChildProcess;

constexpr int kPeerWindows = 200;

class RectangleDwm final : public DwmQueries {
 public:
  std::optional<bool> cloaked(HWND) override { return false; }
  std::optional<win::FrameRect> extended_frame_bounds(HWND window) override {
    RECT rect{};
    if (!GetWindowRect(window, &rect)) return std::nullopt;
    return win::FrameRect{rect.left, rect.top, rect.right, rect.bottom};
  }
};

// The other process: its windows, until it is ended.
int run_peer(const char* event_name) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"PavrelBenchPeer";
  RegisterClassW(&window_class);
  for (int i = 0; i < kPeerWindows; ++i) {
    const std::wstring title = L"Bench window " + std::to_wstring(i);
    CreateWindowExW(0, L"PavrelBenchPeer", title.c_str(), WS_POPUP | WS_CAPTION | WS_VISIBLE, 10 + i, 10 + i, 300, 200,
                    nullptr, nullptr, window_class.hInstance, nullptr);
  }
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, event_name);
  if (ready == nullptr) return 5;
  SetEvent(ready);
  CloseHandle(ready);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

struct Peer {
  std::optional<ChildProcess> child;
  Peer() {
    const std::string name = "PavrelBenchPeer" + std::to_string(GetCurrentProcessId());
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    auto started = ChildProcess::spawn(os::program_folder() + "windows_backend_bench.exe", {"--windows-peer", name});
    if (!started || WaitForSingleObject(ready, 60000) != WAIT_OBJECT_0) {
      std::fprintf(stderr, "The window peer did not start.\n");
    }
    if (started) child.emplace(std::move(*started));
    CloseHandle(ready);
  }
};

Peer& peer() {
  static Peer started;
  return started;
}

void BM_ListWindows(benchmark::State& state) {
  peer();
  WindowsBackend backend("Bench", "bench", WindowsBackendParts{std::make_shared<RectangleDwm>(), nullptr, nullptr, nullptr});
  backend.list_windows();  // warms "apps"
  std::size_t listed = 0;
  for (auto _ : state) listed = backend.list_windows().size();
  state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_ListWindows)->Unit(benchmark::kMillisecond);

// The same Windows questions per window, in the same order, with no rules,
// records or cache around them.
void BM_BareCalls(benchmark::State& state) {
  peer();
  RectangleDwm dwm;
  const DWORD own = GetCurrentProcessId();
  std::size_t listed = 0;
  for (auto _ : state) {
    listed = 0;
    std::vector<HWND> windows;
    EnumWindows([](HWND window, LPARAM list) {
      reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
      return TRUE;
    }, reinterpret_cast<LPARAM>(&windows));
    for (HWND window : windows) {
      if (!IsWindow(window) || !IsWindowVisible(window) || dwm.cloaked(window).value_or(false)) continue;
      if (GetWindow(window, GW_OWNER) != nullptr &&
          (GetWindowLongPtrW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) {
        continue;
      }
      if ((GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) continue;
      if (GetWindowTextLengthW(window) == 0) continue;
      std::array<wchar_t, 256> class_name{};
      GetClassNameW(window, class_name.data(), 256);
      if (std::wcscmp(class_name.data(), L"Progman") == 0) continue;
      IsIconic(window);
      const auto frame = dwm.extended_frame_bounds(window);
      if (!frame || frame->right <= frame->left || frame->bottom <= frame->top) continue;
      DWORD process = 0;
      GetWindowThreadProcessId(window, &process);
      if (process == own) continue;
      // Described: the process behind it, its start time (the cache key),
      // and the record's own questions.
      GetClassNameW(window, class_name.data(), 256);
      HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
      if (opened != nullptr) {
        FILETIME times[4];
        GetProcessTimes(opened, &times[0], &times[1], &times[2], &times[3]);
        CloseHandle(opened);
      }
      IsIconic(window);
      benchmark::DoNotOptimize(dwm.extended_frame_bounds(window));
      IsIconic(window);
      IsWindowVisible(window);
      benchmark::DoNotOptimize(dwm.cloaked(window));
      GetWindowLongPtrW(window, GWL_EXSTYLE);
      std::array<wchar_t, 512> title{};
      GetWindowTextW(window, title.data(), 512);
      benchmark::DoNotOptimize(GetDpiForWindow(window));
      ++listed;
    }
  }
  state.counters["windows"] = static_cast<double>(listed);
}
BENCHMARK(BM_BareCalls)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--windows-peer") == 0) return run_peer(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
