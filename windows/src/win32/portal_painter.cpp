#include "pavrel/windows/win32/portal_painter.hpp"

#include <limits>

#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::win {
namespace {

COLORREF colour(PortalColour c) { return RGB(c.red, c.green, c.blue); }

RECT to_rect(const PixelRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

// Older systems lack the per-DPI metrics call: it is looked up, not linked.
using MetricsForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// Black at the dim alpha over the rectangle: a 1×1 black bitmap blended
// across it.
void dim(HDC dc, const PixelRect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  HDC memory = CreateCompatibleDC(dc);
  if (memory == nullptr) return;
  HBITMAP black = CreateCompatibleBitmap(dc, 1, 1);
  if (black != nullptr) {
    HGDIOBJ old = SelectObject(memory, black);
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, kPortalDimAlpha, 0};
    GdiAlphaBlend(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, 0, 0, 1, 1, blend);
    SelectObject(memory, old);
    DeleteObject(black);
  }
  DeleteDC(memory);
}

void fill(HDC dc, const PixelRect& r, PortalColour c) {
  HBRUSH brush = CreateSolidBrush(colour(c));
  if (brush == nullptr) return;
  const RECT rect = to_rect(r);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
}

std::int32_t text_height(HDC dc, const std::wstring& text, RECT box, UINT format) {
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, format | DT_CALCRECT);
  return box.bottom - box.top;
}

}  // namespace

HFONT create_portal_message_font(double scale) {
  HMODULE user = GetModuleHandleW(L"user32.dll");
  if (user == nullptr) return nullptr;
  const auto metrics_for_dpi =
      reinterpret_cast<MetricsForDpi>(reinterpret_cast<void*>(GetProcAddress(user, "SystemParametersInfoForDpi")));
  if (metrics_for_dpi == nullptr) return nullptr;
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (!metrics_for_dpi(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0, portal_font_dpi(scale))) {
    return nullptr;
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

void paint_portal_plan(HDC dc, const PortalPaintPlan& plan, const Picture* picture, const PortalPaintTexts& texts,
                       HFONT font) {
  const std::int32_t width = plan.client.right - plan.client.left;
  const std::int32_t height = plan.client.bottom - plan.client.top;
  if (plan.picture && picture != nullptr && picture->width > 0 && picture->height > 0 &&
      picture->width <= static_cast<std::uint32_t>(std::numeric_limits<LONG>::max()) &&
      picture->height <= static_cast<std::uint32_t>(std::numeric_limits<LONG>::max()) &&
      picture->pixels.size() / 4 / picture->width >= picture->height) {
    SetStretchBltMode(dc, plan.stretch == StretchMode::Halftone ? HALFTONE : COLORONCOLOR);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(picture->width);
    info.bmiHeader.biHeight = -static_cast<LONG>(picture->height);  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, 0, 0, width, height, 0, 0, static_cast<int>(picture->width), static_cast<int>(picture->height),
                  picture->pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  } else {
    fill(dc, plan.client, kPortalBackground);
  }

  // A picture alone is the common paint: the font and text settings are
  // made only for a text (selecting a font is not free).
  if (!plan.banner && !plan.band) return;
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  SetTextColor(dc, colour(kPortalText));
  SetBkMode(dc, TRANSPARENT);

  if (plan.banner) {
    dim(dc, plan.client);
    const std::wstring text = wide(texts.banner);
    const std::int32_t text_h = text_height(dc, text, to_rect(plan.banner_measure), DT_WORDBREAK | DT_CENTER);
    RECT box = to_rect(banner_text_box(plan.banner_measure, height, text_h));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_WORDBREAK | DT_CENTER);
  }

  if (plan.band) {
    const NoticeLayout& band = *plan.band;
    dim(dc, band.band);
    const std::wstring text = wide(texts.notice);
    if (band.lines <= 1) {
      RECT box = to_rect(band.text);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    } else {
      const std::int32_t text_h = text_height(dc, text, to_rect(band.text), DT_WORDBREAK);
      RECT box = to_rect(wrapped_notice_box(band, text_h));
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box, DT_WORDBREAK);
    }
    if (band.stop_control) {
      fill(dc, band.control, kPortalStopFill);
      RECT box = to_rect(band.control);
      DrawTextW(dc, L"Stop", 4, &box, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
    }
  }
  if (old_font != nullptr) SelectObject(dc, old_font);
}

std::int32_t measure_portal_text(HWND window, HFONT font, const std::string& text, std::int32_t width) {
  HDC dc = GetDC(window);
  if (dc == nullptr) return 0;
  HGDIOBJ old_font = font != nullptr ? SelectObject(dc, font) : nullptr;
  const std::wstring wide_text = wide(text);
  const std::int32_t height = text_height(dc, wide_text, RECT{0, 0, width, 0}, DT_WORDBREAK);
  if (old_font != nullptr) SelectObject(dc, old_font);
  ReleaseDC(window, dc);
  return height;
}

}  // namespace pavrel::win
