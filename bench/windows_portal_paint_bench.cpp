// A portal's paint (plan and painter, as the window procedure runs them)
// into a real 1280×720 window, beside bare StretchDIBits of the same
// picture into the same window context in the same iteration, which is the
// limit: a 1920×1080 picture shrunk (smoothed) and a 1280×720 one at 1:1,
// each without and with the notice band (its text and Stop control).
// Goals: at most 1.1× the bare call without a band, and with one for the
// large picture. Windows only; runs under Wine with a display.
#include <benchmark/benchmark.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "pavrel/core/viewer/pipeline/picture.hpp"
#include "pavrel/core/viewer/portal/notice_layout.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"
#include "pavrel/windows/portal_paint.hpp"
#include "pavrel/windows/win32/portal_painter.hpp"

namespace {

using namespace pavrel;
using namespace pavrel::win;
using Clock = std::chrono::steady_clock;

constexpr int kClientWidth = 1280;
constexpr int kClientHeight = 720;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One visible, borderless window on the display, shared by every case; its
// context is the one both the painter and the bare call draw into.
struct BenchWindow {
  HWND window = nullptr;
  HDC dc = nullptr;
  HFONT font = nullptr;

  BenchWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"PavrelPaintBench";
    RegisterClassW(&window_class);
    window = CreateWindowExW(0, L"PavrelPaintBench", L"Paint bench", WS_POPUP | WS_VISIBLE, 0, 0, kClientWidth,
                             kClientHeight, nullptr, nullptr, window_class.hInstance, nullptr);
    if (window == nullptr) return;
    // Let the window be shown before anything is timed.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    dc = GetDC(window);
    font = create_portal_message_font(1.0);
  }
};

BenchWindow& bench_window() {
  static BenchWindow made;
  return made;
}

// Red is the column, green the row (each modulo 256), as the Wine tests
// code their pictures.
Picture coded_picture(std::uint32_t width, std::uint32_t height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* p = picture.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      p[0] = 0;
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x);
      p[3] = 255;
    }
  }
  return picture;
}

void bare_stretch(HDC dc, const Picture& picture) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = static_cast<LONG>(picture.width);
  info.bmiHeader.biHeight = -static_cast<LONG>(picture.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(dc, 0, 0, kClientWidth, kClientHeight, 0, 0, static_cast<int>(picture.width),
                static_cast<int>(picture.height), picture.pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

// Arguments: picture width, height, band (0 or 1).
void BM_PortalPaint(benchmark::State& state) {
  BenchWindow& w = bench_window();
  if (w.dc == nullptr) {
    state.SkipWithError("no window to paint into");
    return;
  }
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const bool band = state.range(2) != 0;
  const Picture picture = coded_picture(width, height);

  PortalPaintInput in;
  in.client_width = kClientWidth;
  in.client_height = kClientHeight;
  in.picture_width = static_cast<std::int32_t>(width);
  in.picture_height = static_cast<std::int32_t>(height);
  in.scale = 1.0;
  PortalPaintTexts texts;
  if (band) {
    in.notice = notice_layout(kClientWidth, kClientHeight, 1.0, true, 1);
    texts.notice = transfer_progress_text(TransferKind::Send, "3 files", "Studio") + "\u2026 45%";
  }
  const StretchMode mode = plan_portal_paint(in).stretch;

  // The painter draws what it was given: column 10 of a 1:1 picture, and
  // anything at all (not CLR_INVALID) of a shrunk one.
  paint_portal_plan(w.dc, plan_portal_paint(in), &picture, texts, w.font);
  GdiFlush();
  const COLORREF seen = GetPixel(w.dc, 10, 10);
  if (seen == CLR_INVALID || (width == kClientWidth && seen != RGB(10, 10, 0))) {
    state.SkipWithError("the window shows nothing painted");
    return;
  }

  double ours = 0;
  double bare = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    paint_portal_plan(w.dc, plan_portal_paint(in), &picture, texts, w.font);
    GdiFlush();
    const auto t1 = Clock::now();
    // The bare call sets the mode the plan chose, as any painter must.
    SetStretchBltMode(w.dc, mode == StretchMode::Halftone ? HALFTONE : COLORONCOLOR);
    SetBrushOrgEx(w.dc, 0, 0, nullptr);
    bare_stretch(w.dc, picture);
    GdiFlush();
    const auto t2 = Clock::now();
    ours += seconds(t1 - t0);
    bare += seconds(t2 - t1);
    state.SetIterationTime(seconds(t1 - t0));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours / n * 1000.0;
  state.counters["bare_ms"] = bare / n * 1000.0;
  // Above 1: slower than the bare call (the goal is at most 1.1).
  state.counters["times_bare"] = ours / bare;
}
BENCHMARK(BM_PortalPaint)
    ->ArgNames({"w", "h", "band"})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 1})
    ->Args({1280, 720, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
