// A portal's painting checked pixel by pixel: the plan carried out on a
// memory context whose bits are read back. The picture is coded (red = its
// column, green = its row) so every client pixel tells where it came from.

#include "pavrel/windows/win32/portal_painter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace pavrel::win::portal_painter_test {
namespace {

struct Canvas {
  Canvas(std::int32_t width, std::int32_t height) : width(width), height(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  const std::uint8_t* at(std::int32_t x, std::int32_t y) const {
    GdiFlush();
    return static_cast<const std::uint8_t*>(bits) + (static_cast<std::size_t>(y) * width + x) * 4;
  }
  int red(std::int32_t x, std::int32_t y) const { return at(x, y)[2]; }
  int green(std::int32_t x, std::int32_t y) const { return at(x, y)[1]; }
  int blue(std::int32_t x, std::int32_t y) const { return at(x, y)[0]; }
  bool white(std::int32_t x, std::int32_t y) const {
    return red(x, y) == 255 && green(x, y) == 255 && blue(x, y) == 255;
  }

  std::int32_t width;
  std::int32_t height;
  HDC screen = nullptr;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  void* bits = nullptr;
};

Picture coded(std::uint32_t width, std::uint32_t height) {
  Picture picture{Bytes(static_cast<std::size_t>(width) * height * 4), width, height};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      p[0] = 0;
      p[1] = static_cast<std::uint8_t>(y);
      p[2] = static_cast<std::uint8_t>(x);
      p[3] = 255;
    }
  }
  return picture;
}

Picture grey(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
  Picture picture{Bytes(static_cast<std::size_t>(width) * height * 4, value), width, height};
  for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;
  return picture;
}

PortalPaintPlan plan(std::int32_t width, std::int32_t height, const Picture* picture, bool banner,
                     std::optional<NoticeLayout> band, double scale = 1.0) {
  PortalPaintInput in;
  in.client_width = width;
  in.client_height = height;
  if (picture != nullptr) {
    in.picture_width = static_cast<std::int32_t>(picture->width);
    in.picture_height = static_cast<std::int32_t>(picture->height);
  }
  in.status = banner;
  in.notice = std::move(band);
  in.scale = scale;
  return plan_portal_paint(in);
}

// Black at 160 of 255 over v.
int dimmed(int v) { return (v * 95 + 127) / 255; }

TEST(PortalPainter, ClientPixelShowsPictureColumnAndRow) {
  const Picture picture = coded(100, 80);
  struct Case {
    std::int32_t width, height;
  };
  // 2x, 1.5x, 1x and 0.5x (the last smoothed).
  for (const Case& c : std::vector<Case>{{200, 160}, {150, 120}, {100, 80}, {50, 40}}) {
    Canvas canvas(c.width, c.height);
    paint_portal_plan(canvas.dc, plan(c.width, c.height, &picture, false, std::nullopt), &picture, {}, nullptr);
    int wrong = 0;
    for (std::int32_t y = 0; y < c.height; ++y) {
      for (std::int32_t x = 0; x < c.width; ++x) {
        const int column = static_cast<int>(static_cast<std::int64_t>(x) * 100 / c.width);
        const int row = static_cast<int>(static_cast<std::int64_t>(y) * 80 / c.height);
        if (canvas.red(x, y) != column || canvas.green(x, y) != row) {
          if (++wrong <= 3) {
            ADD_FAILURE() << c.width << "x" << c.height << " at (" << x << ", " << y << "): " << canvas.red(x, y)
                          << ", " << canvas.green(x, y) << " for " << column << ", " << row;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
  }
}

TEST(PortalPainter, BackgroundWithoutPicture) {
  Canvas canvas(64, 48);
  paint_portal_plan(canvas.dc, plan(64, 48, nullptr, false, std::nullopt), nullptr, {}, nullptr);
  EXPECT_EQ(canvas.red(0, 0), 32);
  EXPECT_EQ(canvas.green(63, 47), 32);
  EXPECT_EQ(canvas.blue(30, 20), 32);
}

TEST(PortalPainter, BannerDimsEverythingAndCentresItsText) {
  const Picture picture = grey(40, 30, 200);
  Canvas canvas(400, 300);
  HFONT font = create_portal_message_font(1.0);
  paint_portal_plan(canvas.dc, plan(400, 300, &picture, true, std::nullopt), &picture, {"Connecting to Studio…", ""},
                    font);
  // Rows far from the centred text: only dimmed.
  for (std::int32_t y : {0, 50, 249, 299}) {
    for (std::int32_t x : {0, 200, 399}) {
      EXPECT_NEAR(canvas.red(x, y), dimmed(200), 1) << x << ", " << y;
    }
  }
  // Some white text on the middle rows, none in the margins.
  bool text = false;
  for (std::int32_t y = 130; y < 170; ++y) {
    for (std::int32_t x = 0; x < 400; ++x) {
      if (!canvas.white(x, y)) continue;
      text = true;
      EXPECT_TRUE(x >= 24 && x < 376) << x;
    }
  }
  EXPECT_TRUE(text);
  if (font != nullptr) DeleteObject(font);
}

TEST(PortalPainter, NoticeBandWithStop) {
  const Picture picture = grey(40, 30, 200);
  const NoticeLayout band = notice_layout(400, 300, 1.0, true, 1);
  Canvas canvas(400, 300);
  HFONT font = create_portal_message_font(1.0);
  paint_portal_plan(canvas.dc, plan(400, 300, &picture, false, band), &picture, {"", "Sending 2 files"}, font);
  // Above the band untouched.
  EXPECT_EQ(canvas.red(0, band.band.top - 1), 200);
  EXPECT_EQ(canvas.red(399, 0), 200);
  // The band dimmed where nothing is written.
  EXPECT_NEAR(canvas.red(1, band.band.top), dimmed(200), 1);
  EXPECT_NEAR(canvas.red(399, 299), dimmed(200), 1);
  // The Stop control's fill.
  EXPECT_EQ(canvas.red(band.control.left + 1, band.control.top + 1), 88);
  EXPECT_EQ(canvas.blue(band.control.right - 2, band.control.bottom - 2), 88);
  // White only inside the text and Stop boxes, and in both.
  bool in_text = false;
  bool in_stop = false;
  auto inside = [](const PixelRect& r, std::int32_t x, std::int32_t y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
  };
  for (std::int32_t y = 0; y < 300; ++y) {
    for (std::int32_t x = 0; x < 400; ++x) {
      if (!canvas.white(x, y)) continue;
      in_text = in_text || inside(band.text, x, y);
      in_stop = in_stop || inside(band.control, x, y);
      EXPECT_TRUE(inside(band.text, x, y) || inside(band.control, x, y)) << x << ", " << y;
    }
  }
  EXPECT_TRUE(in_text);
  EXPECT_TRUE(in_stop);
  if (font != nullptr) DeleteObject(font);
}

TEST(PortalPainter, MessageFontFollowsScale) {
  // A "X" measured in the font at 96 and at 144 DPI: taller at the larger.
  HWND desktop = GetDesktopWindow();
  HFONT small = create_portal_message_font(1.0);
  HFONT large = create_portal_message_font(1.5);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  const std::int32_t one = measure_portal_text(desktop, small, "X", 100);
  const std::int32_t big = measure_portal_text(desktop, large, "X", 100);
  EXPECT_GT(one, 0);
  EXPECT_GT(big, one);
  // Wrapping at a narrow width takes more lines.
  EXPECT_GT(measure_portal_text(desktop, small, "one two three four five six seven", 40), one);
  DeleteObject(small);
  DeleteObject(large);
}

}  // namespace
}  // namespace pavrel::win::portal_painter_test
