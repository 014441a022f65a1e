#include "pavrel/windows/clipboard_formats.hpp"

#include <gtest/gtest.h>

#include "pavrel/windows/cf_html.hpp"
#include "pavrel/windows/clipboard_image.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::win::clipboard_formats_test {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes units_le(std::initializer_list<char16_t> units) { return utf16le_bytes(std::u16string(units)); }

// A 1 x 1 32-bit bitmap with the given header size and compression.
Bytes one_pixel_dib(std::uint32_t header_size, std::uint32_t compression, std::uint16_t bits = 32) {
  Bytes dib(header_size, 0);
  dib[0] = static_cast<std::uint8_t>(header_size);
  dib[4] = 1;
  dib[8] = 1;
  dib[12] = 1;
  dib[14] = static_cast<std::uint8_t>(bits);
  dib[16] = static_cast<std::uint8_t>(compression);
  dib.insert(dib.end(), {30, 20, 10, 40});
  return dib;
}

TEST(ClipboardPayloadFromFormats, TextIsCutAtTheFirstZeroUnitAndDecodedLossily) {
  const struct {
    const char* name;
    Bytes bytes;
    std::string text;
  } cases[] = {
      {"a b zero c d", units_le({u'a', u'b', 0, u'c', u'd'}), "ab"},
      {"5 bytes give two characters", Bytes{'h', 0, 'i', 0, '!'}, "hi"},
      {"empty format gives empty text", Bytes{}, ""},
      {"only a zero unit", Bytes{0, 0}, ""},
      {"lone surrogate", units_le({u'a', 0xD800, u'b'}), "a\xEF\xBF\xBD" "b"},
      {"reversed pair", units_le({0xDE00, 0xD83D}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"pair", units_le({0xD83D, 0xDE00, 0}), "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ClipboardFormats formats;
    formats.unicode_text = c.bytes;
    const auto payload = clipboard_payload_from_formats(formats);
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(payload->text, c.text);
    EXPECT_FALSE(payload->html || payload->rtf || payload->png);
  }
}

TEST(ClipboardPayloadFromFormats, TrailingZerosGoAndUnusableHtmlLeavesTheOtherParts) {
  ClipboardFormats formats;
  formats.rtf = Bytes{'{', '\\', 'r', 't', 'f', '1', '}', 0, 0, 0};
  formats.html_format = bytes_of(std::string("Version:0.9\r\nStartHTML:x\r\n<b>", 30));
  formats.unicode_text = units_le({u'x'});
  auto payload = clipboard_payload_from_formats(formats);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->rtf, bytes_of("{\\rtf1}"));
  EXPECT_FALSE(payload->html.has_value());
  EXPECT_EQ(payload->text, "x");

  // RTF of zero bytes only is an empty part, still present.
  formats = {};
  formats.rtf = Bytes(5, 0);
  payload = clipboard_payload_from_formats(formats);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->rtf, Bytes{});

  // The HTML is read from its entry, the zero after it first removed.
  formats = {};
  Bytes entry = html_to_cf_html(bytes_of("<i>hi</i>"));
  const Bytes marked(entry.begin() + kCfHtmlHeaderSize, entry.end());
  entry.insert(entry.end(), {0, 0});
  formats.html_format = entry;
  payload = clipboard_payload_from_formats(formats);
  ASSERT_TRUE(payload.has_value());
  EXPECT_EQ(payload->html, marked);
}

TEST(ClipboardPayloadFromFormats, PicturePrefersPngThenV5ThenDib) {
  const Bytes v5 = one_pixel_dib(124, 3);
  const Bytes dib = one_pixel_dib(40, 0);
  const Bytes unconvertible = one_pixel_dib(124, 1, 8);  // BI_RLE8
  const Bytes expected = *dib_to_png(dib, kClipboardMaxPixels);
  const Bytes png_as_read = bytes_of("not checked");

  const struct {
    const char* name;
    ClipboardFormats formats;
    std::optional<Bytes> png;
  } cases[] = {
      {"PNG taken unchecked", {png_as_read, v5, dib, {}, {}, {}}, png_as_read},
      {"V5 converted", {{}, v5, {}, {}, {}, {}}, expected},
      {"V5 that does not convert falls back to CF_DIB", {{}, unconvertible, dib, {}, {}, {}}, expected},
      {"CF_DIB alone", {{}, {}, dib, {}, {}, {}}, expected},
      {"nothing converts: no payload", {{}, unconvertible, unconvertible, {}, {}, {}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto payload = clipboard_payload_from_formats(c.formats);
    EXPECT_EQ(payload.has_value(), c.png.has_value());
    if (payload) {
      EXPECT_EQ(payload->png, c.png);
    }
  }
  EXPECT_FALSE(clipboard_payload_from_formats({}).has_value());
}

TEST(HistoryMarker, OnlyFourOrMoreBytesStartingWithZeroMakeThePrivate) {
  const struct {
    Bytes marker;
    bool is_private;
  } cases[] = {
      {{0, 0, 0, 0}, true},       {{0, 0, 0, 0, 7}, true}, {Bytes(16, 0), true}, {{1, 0, 0, 0}, false},
      {{0, 0, 0, 1}, false},      {{0, 0}, false},         {{}, false},          {Bytes(17, 0), false},
      {Bytes(20, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marker.size());
    EXPECT_EQ(history_marker_makes_private(c.marker), c.is_private);
  }
}

TEST(ClipboardWrites, TextHtmlRtfAndDropEffectBytes) {
  EXPECT_EQ(clipboard_text_bytes("ab"), (Bytes{'a', 0, 'b', 0, 0, 0}));
  EXPECT_EQ(clipboard_text_bytes("\xF0\x9F\x98\x80"), (Bytes{0x3D, 0xD8, 0x00, 0xDE, 0, 0}));
  EXPECT_EQ(clipboard_text_bytes(""), (Bytes{0, 0}));
  EXPECT_EQ(with_zero_byte(bytes_of("{\\rtf1}")), (Bytes{'{', '\\', 'r', 't', 'f', '1', '}', 0}));
  EXPECT_EQ(drop_effect_copy_bytes(), (Bytes{1, 0, 0, 0}));
}

TEST(DropFilesBlock, HeaderNamesAndTerminatorsInWideCharacters) {
  const std::vector<std::u16string> paths = {
      u"C:\\Users\\me\\AppData\\Local\\Pavrel\\Pasted\\x\\\u00EB \u79CB\u5B50.txt",
      u"C:\\T\\\u03A9\u03BC\u03AD\u03B3\u03B1 \U0001F600.png",
  };
  const Bytes block = dropfiles_block(paths);
  const std::size_t units = paths[0].size() + paths[1].size();
  ASSERT_EQ(block.size(), 20 + (units + 2) * 2 + 2);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 20),
            (Bytes{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  const std::u16string names = utf16le_units(std::span(block).subspan(20));
  EXPECT_EQ(names, paths[0] + u'\0' + paths[1] + u'\0' + u'\0');

  // An unpaired surrogate is written as U+FFFD; the sizes stay in units.
  const Bytes repaired = dropfiles_block(std::vector<std::u16string>{std::u16string{u'a', 0xD800}});
  EXPECT_EQ(utf16le_units(std::span(repaired).subspan(20)), (std::u16string{u'a', 0xFFFD, 0, 0}));
  EXPECT_EQ(dropfiles_block({}).size(), 22u);
}

TEST(PictureExtension, LastDotAsciiCaseAndLeadingDot) {
  const struct {
    const char* name;
    bool picture;
  } cases[] = {
      {"img.PNG", true},     {"a.b.jpeg", true},    {"x.Tiff", true},     {"x.webp", true}, {"x.avif", true},
      {"x.gif", true},       {"x.bmp", true},       {"x.tif", true},      {"x.jpg", true},  {".png", false},
      {"png", false},        {"x.png.txt", false},  {"x.", false},        {"x.pn", false},  {"..png", true},
      {"x.\xC4\xB0NG", false},  // a non-ASCII capital is not folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(has_picture_extension(c.name), c.picture);
  }
}

TEST(FileListToOffer, OneTemporaryPictureBesideAPictureIsNotOffered) {
  using std::filesystem::path;
  const path temp_png = path("tmp") / "img.PNG";
  const path temp_txt = path("tmp") / "notes.txt";
  const path home_png = path("home") / "img.png";
  const auto inside_temp = [](const path& p) { return *p.begin() == path("tmp"); };
  const struct {
    const char* name;
    std::vector<path> paths;
    bool has_picture;
    bool offered;
  } cases[] = {
      {"temporary picture with a picture", {temp_png}, true, false},
      {"temporary picture without a picture", {temp_png}, false, true},
      {"two temporary pictures", {temp_png, temp_png}, true, true},
      {"temporary file that is not a picture", {temp_txt}, true, true},
      {"picture outside the temporary folder", {home_png}, true, true},
      {"empty list", {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto offered = file_list_to_offer(c.paths, c.has_picture, inside_temp);
    EXPECT_EQ(offered.has_value(), c.offered);
    if (offered) {
      EXPECT_EQ(*offered, c.paths);
    }
  }
}

}  // namespace
}  // namespace pavrel::win::clipboard_formats_test
