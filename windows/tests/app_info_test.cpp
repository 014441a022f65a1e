// The application behind a process, and its icon's pixels as PNG.

#include "pavrel/windows/app_info.hpp"

#include <gtest/gtest.h>

#include "pavrel/testing/png_fixture.hpp"

namespace pavrel::win::app_info_test {
namespace {

using std::nullopt;
using Opt = std::optional<std::string>;

TEST(AppInfo, NameAndIdFromWhatCouldBeRead) {
  const Opt path = "C:\\Program Files\\Editor\\edit.app.exe";
  struct Row {
    const char* what;
    Opt path, aumid, shell_name, description;
    AppInfo expected;
  };
  const Row rows[] = {
      {"packaged", path, "Maker.Editor_x!App", "Editor", "Edit Description",
       {"Maker.Editor_x!App", "Editor", path, "Maker.Editor_x!App"}},
      {"packaged, shell failed: description", path, "A!B", nullopt, "Edit Description",
       {"A!B", "Edit Description", path, "A!B"}},
      {"packaged, blank shell name: stem, not the description", path, "A!B", " \t", "Edit Description",
       {"A!B", "edit.app", path, "A!B"}},
      {"classic with a description", path, nullopt, nullopt, "Edit Description",
       {"edit.app.exe", "Edit Description", path, nullopt}},
      {"classic: a shell name without AUMID is not used", path, nullopt, "Shell", "Described",
       {"edit.app.exe", "Described", path, nullopt}},
      {"blank description", path, nullopt, nullopt, "   ", {"edit.app.exe", "edit.app", path, nullopt}},
      {"empty description", path, nullopt, nullopt, "", {"edit.app.exe", "edit.app", path, nullopt}},
      {"description of Unicode blanks", path, nullopt, nullopt, "\u00a0\u3000\u2009",
       {"edit.app.exe", "edit.app", path, nullopt}},
      {"no description", path, nullopt, nullopt, nullopt, {"edit.app.exe", "edit.app", path, nullopt}},
      {"not opened", nullopt, nullopt, nullopt, nullopt, {"unknown.exe", "unknown", nullopt, nullopt}},
      {"no path: description unused", nullopt, nullopt, nullopt, "Described",
       {"unknown.exe", "unknown", nullopt, nullopt}},
      {"AUMID without path", nullopt, "A!B", nullopt, nullopt, {"A!B", "unknown", nullopt, "A!B"}},
      {"name with inner blanks kept", path, nullopt, nullopt, " My  Tool ", {"edit.app.exe", " My  Tool ", path, nullopt}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(app_info_from(row.path, row.aumid, row.shell_name, row.description), row.expected) << row.what;
  }
}

TEST(AppInfo, FileNamesAndStems) {
  struct Row {
    Opt path;
    const char* file;
    const char* stem;
  };
  const Row rows[] = {
      {"C:\\Windows\\notepad.exe", "notepad.exe", "notepad"},
      {"C:\\Tools\\dir\\", "dir", "dir"},
      {"C:\\Tools\\archive.tar.gz", "archive.tar.gz", "archive.tar"},
      {"plain", "plain", "plain"},
      {"C:\\a\\.hidden", ".hidden", ""},
      {nullopt, "unknown.exe", "unknown"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(executable_file_name(row.path), row.file);
    EXPECT_EQ(file_stem(executable_file_name(row.path)), row.stem);
  }
}

TEST(AppInfo, VersionResourcePieces) {
  const std::uint8_t translation[] = {0x09, 0x04, 0xB0, 0x04, 0x07, 0x04};
  EXPECT_EQ(first_translation(translation), (VersionTranslation{0x0409, 0x04B0}));
  EXPECT_EQ(first_translation(std::span(translation, 3)), nullopt);
  EXPECT_EQ(description_query(VersionTranslation{0x0409, 0x04B0}), u"\\StringFileInfo\\040904b0\\FileDescription");
  EXPECT_EQ(description_query(VersionTranslation{0xABCD, 0x0001}), u"\\StringFileInfo\\abcd0001\\FileDescription");
  EXPECT_EQ(without_trailing_nuls(std::u16string_view(u"Tool\0\0", 6)), u"Tool");
  EXPECT_EQ(without_trailing_nuls(std::u16string_view(u"\0", 1)), u"");

  EXPECT_EQ(aumid_from_units(true, u"A!B\0", 4), u"A!B");
  EXPECT_EQ(aumid_from_units(true, u"", 0), nullopt);
  EXPECT_EQ(aumid_from_units(false, u"A!B\0", 4), nullopt);
  // A length beyond the buffer reads no further than the buffer.
  EXPECT_EQ(aumid_from_units(true, u"AB", 9), u"AB");
}

testing::Rgba decoded(const std::optional<Bytes>& png) {
  EXPECT_TRUE(png.has_value());
  if (!png) return {};
  auto rgba = testing::read_png_rgba(*png);
  EXPECT_TRUE(rgba.has_value());
  return rgba.value_or(testing::Rgba{});
}

TEST(IconPixels, PremultipliedBgraBecomesStraightRgba) {
  struct Row {
    const char* what;
    Bytes bgra;  // one pixel, plus one opaque black pixel
    Bytes rgba;
  };
  const Row rows[] = {
      {"opaque", {10, 20, 30, 255}, {30, 20, 10, 255}},
      {"half alpha 128, colour 64 becomes 128", {64, 64, 64, 128}, {128, 128, 128, 128}},
      {"colour above alpha saturates", {200, 0, 0, 100}, {0, 0, 255, 100}},
      {"alpha 0 clears the colour", {90, 90, 90, 0}, {0, 0, 0, 0}},
      {"alpha 1", {1, 0, 0, 1}, {0, 0, 255, 1}},
  };
  for (const Row& row : rows) {
    Bytes pixels = row.bgra;
    pixels.insert(pixels.end(), {0, 0, 0, 255});
    const auto rgba = decoded(icon_pixels_to_png(2, 1, pixels));
    EXPECT_EQ(rgba.width, 2u) << row.what;
    EXPECT_EQ(rgba.height, 1u) << row.what;
    ASSERT_EQ(rgba.pixels.size(), 8u) << row.what;
    EXPECT_EQ(Bytes(rgba.pixels.begin(), rgba.pixels.begin() + 4), row.rgba) << row.what;
  }
}

TEST(IconPixels, NoAlphaAtAllIsOpaqueAndShortBuffersAreRefused) {
  const Bytes no_alpha = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  const auto rgba = decoded(icon_pixels_to_png(2, 2, no_alpha));
  EXPECT_EQ(rgba.pixels, (Bytes{3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255, 12, 11, 10, 255}));

  // A 1 × 1 bitmap with alpha 0, what a shell item without an icon gives.
  const auto lone = decoded(icon_pixels_to_png(1, 1, Bytes{0, 0, 0, 0}));
  EXPECT_EQ(lone.pixels, (Bytes{0, 0, 0, 255}));

  EXPECT_EQ(icon_pixels_to_png(2, 2, Bytes(15, 0xFF)), nullopt);
  EXPECT_EQ(icon_pixels_to_png(0, 2, Bytes(16, 0xFF)), nullopt);
  EXPECT_EQ(icon_pixels_to_png(2, 0, Bytes{}), nullopt);
  // width × height × 4 overflows 32 bits: refused, not wrapped.
  EXPECT_EQ(icon_pixels_to_png(0x10000, 0x10000, Bytes(16, 0xFF)), nullopt);
  // Extra bytes past the picture are ignored.
  EXPECT_TRUE(icon_pixels_to_png(1, 1, Bytes{1, 2, 3, 255, 9, 9}).has_value());
}

}  // namespace
}  // namespace pavrel::win::app_info_test
