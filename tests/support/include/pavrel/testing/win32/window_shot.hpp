#pragma once
// A window's pixels as painted, read back from its own device context
// (under Wine `PrintWindow` gives nothing, while `BitBlt` from the window's
// context gives what was painted even under a topmost window).

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pavrel::win::testing {

struct WindowShot {
  WindowShot(HWND window, int width, int height)
      : width(width), height(height), pixels(static_cast<std::size_t>(width) * height * 4) {
    HDC window_dc = GetDC(window);
    HDC memory = CreateCompatibleDC(window_dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(window_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    read = BitBlt(memory, 0, 0, width, height, window_dc, 0, 0, SRCCOPY) != FALSE;
    GdiFlush();
    if (bits != nullptr) std::memcpy(pixels.data(), bits, pixels.size());
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, window_dc);
  }
  // Blue, green, red, unused: the DIB's order.
  const std::uint8_t* at(int x, int y) const { return pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
  int red(int x, int y) const { return at(x, y)[2]; }
  int green(int x, int y) const { return at(x, y)[1]; }
  int blue(int x, int y) const { return at(x, y)[0]; }
  bool white(int x, int y) const { return red(x, y) == 255 && green(x, y) == 255 && blue(x, y) == 255; }

  int width;
  int height;
  bool read = false;
  std::vector<std::uint8_t> pixels;
};

}  // namespace pavrel::win::testing
