#include "pavrel/core/host/files/file_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::file_names_test {
namespace {

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units

struct NameCase {
  std::string input;
  std::string expected;
};

// What a safe name must be, whatever arrived: one component that Windows
// keeps inside the folder and never reads as a device or a stream.
void expect_safe(const std::string& input, const std::string& name) {
  SCOPED_TRACE("input: " + input);
  EXPECT_FALSE(name.empty());
  EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << name;
  EXPECT_NE(name, ".");
  EXPECT_NE(name, "..");
  EXPECT_FALSE(is_reserved_device_name(name)) << name;
  EXPECT_LE(utf16_units(name), kFileNameUnits) << name;
  for (const char c : name) EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << name;
  for (const char* mark : {"\u200E", "\u200F", "\u061C", "\u202A", "\u202E", "\u2066", "\u2069"}) {
    EXPECT_EQ(name.find(mark), std::string::npos) << name;
  }
  EXPECT_NE(name.back(), '.');
  EXPECT_NE(name.back(), ' ');
  EXPECT_EQ(sanitize_file_name(name), name) << "sanitizing twice changed it";
}

TEST(SanitizeFileName, EdgeCases) {
  const std::vector<NameCase> cases = {
      {"..\\..\\Windows\\win.ini", "win.ini"},
      {"docs/report.txt", "report.txt"},
      {"report?.txt", "report-.txt"},
      {"ab\u202Ecd.txt", "abcd.txt"},
      {"con.txt", "_con.txt"},
      {"Com1.log", "_Com1.log"},
      {"nul .txt", "_nul .txt"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"LPT1X", "LPT1X"},
      {"LPT\u00B2", "_LPT\u00B2"},
      {"lpt\u00B9.txt", "_lpt\u00B9.txt"},
      {"COM\u00B3", "_COM\u00B3"},
      {"COM\u2074", "COM\u2074"},  // superscript four is no port
      {"prn", "_prn"},
      {"aux.tar.gz", "_aux.tar.gz"},
      {"...", "Untitled"},
      {" . . .", "Untitled"},
      {"", "Untitled"},
      {"folder\\", "Untitled"},
      {"folder/", "Untitled"},
      {"archive.tar.gz", "archive.tar.gz"},
      {".profile", ".profile"},
      {"\u3000 name.txt \u00A0", "name.txt"},
      {"a<b>c|d\"e*f", "a-b-c-d-e-f"},
      {"tab\there", "tabhere"},
      {"C1\u0085\u009Fcontrols", "C1controls"},
      {"\u200Ereport\u200F\u061C.txt", "report.txt"},
      {"\u2066x\u2067y\u2068z\u2069", "xyz"},
      {"zero\u200Bwidth", "zero\u200Bwidth"},  // zero-width characters stay
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
      {"bad\xFF\xC0name", "bad\uFFFD\uFFFDname"},
      {repeat("a", 296) + ".pdf", repeat("a", 196) + ".pdf"},
      {repeat(kEmoji, 150) + ".txt", repeat(kEmoji, 98) + ".txt"},
      {"a" + repeat(kEmoji, 150) + ".txt", "a" + repeat(kEmoji, 97) + ".txt"},
      {repeat("b", 250), repeat("b", 200)},
      // Trimming after the fitting may uncover a device name; it is kept off.
      {"CON\u00A0.", "_CON"},
      {"CON" + repeat(" ", 197) + repeat("x", 20), "_CON"},
      {"nul " + repeat(".", 196) + repeat("y", 20), "_nul"},
      // A receiver's temporary name would be deleted by the next start's
      // sweep: it is kept off like a device name.
      {".pavrel-00000000-0000-0000-0000-000000000000.part", "_.pavrel-00000000-0000-0000-0000-000000000000.part"},
      {"x/.pavrel-{0b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20}.part.",
       "_.pavrel-{0b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20}.part"},
      {".pavrel-0B4E7A0E5C8D4A3F9E217D6C5B4A3F20.part", "_.pavrel-0B4E7A0E5C8D4A3F9E217D6C5B4A3F20.part"},
      {".pavrel-not-a-uuid.part", ".pavrel-not-a-uuid.part"},
      {".pavrel-00000000-0000-0000-0000-000000000000.PART", ".pavrel-00000000-0000-0000-0000-000000000000.PART"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("input: " + c.input);
    EXPECT_EQ(sanitize_file_name(c.input), c.expected);
  }
}

TEST(SanitizeFileName, NoInputEscapesTheFolderOrNamesADevice) {
  const std::vector<NameCase> cases = {
      {"..", "Untitled"},
      {".", "Untitled"},
      {"a/../b", "b"},
      {"a\\..\\..", "Untitled"},
      {"/etc/passwd", "passwd"},
      {"C:\\x", "x"},
      {"C:x", "C-x"},
      {"\\\\?\\C:\\x", "x"},
      {"\\\\.\\COM1", "_COM1"},
      {"\\\\server\\share\\x", "x"},
      {"\\\\server\\share\\", "Untitled"},
      {"name:stream", "name-stream"},
      {"name::$DATA", "name--$DATA"},
      {"CON", "_CON"},
      {"con", "_con"},
      {"nul .txt", "_nul .txt"},
      {"COM1", "_COM1"},
      {"LPT\u00B2", "_LPT\u00B2"},
      {"COM0", "COM0"},
      {"CONSOLE", "CONSOLE"},
      {"CONIN$", "CONIN$"},
      {"CONOUT$", "CONOUT$"},
      {"report.txt. . .", "report.txt"},
      {"report.txt   ", "report.txt"},
      {std::string("a\0b", 3), "ab"},
      {"\x01\x02\x1F\x7F", "Untitled"},
      {"\u202Etxt.exe", "txt.exe"},
      {"invoice\u202Efdp.exe", "invoicefdp.exe"},
      {repeat("x", 300), repeat("x", 200)},
      {repeat("x", 296) + ".pdf", repeat("x", 196) + ".pdf"},
      {repeat("x", 195) + kEmoji + ".pdf", repeat("x", 195) + ".pdf"},
      {repeat("x", 194) + kEmoji + ".pdf", repeat("x", 194) + kEmoji + ".pdf"},
      {"../" + repeat("\u00A0", 10) + "CON" + repeat("\u00A0", 10) + ".", "_CON"},
  };
  for (const auto& c : cases) {
    const std::string name = sanitize_file_name(c.input);
    EXPECT_EQ(name, c.expected) << "input: " << c.input;
    expect_safe(c.input, name);
  }
}

TEST(SanitizeFileName, SanitizingTwiceCanTrimMoreWhiteSpace) {
  // The rules trim white space before the final dots, so a no-break space
  // that the dots covered stays at the end the first time.
  EXPECT_EQ(sanitize_file_name("a\u00A0.\u00A0."), "a\u00A0");
  EXPECT_EQ(sanitize_file_name("a\u00A0"), "a");
}

TEST(FitFileName, KeepsTheExtensionAndWholeCharacters) {
  struct FitCase {
    std::string name;
    std::string suffix;
    std::string expected;
  };
  const std::vector<FitCase> cases = {
      {"photo.jpg", "", "photo.jpg"},
      {"photo.jpg", " 2", "photo 2.jpg"},
      {".profile", " 2", ".profile 2"},
      {"archive.tar.gz", " 3", "archive.tar 3.gz"},
      {"name." + repeat("e", 16), " 2", "name 2." + repeat("e", 16)},
      {"name." + repeat("e", 17), " 2", "name." + repeat("e", 17) + " 2"},
      {"name." + repeat(kEmoji, 8), " 2", "name 2." + repeat(kEmoji, 8)},
      {"name." + repeat(kEmoji, 8) + "e", " 2", "name." + repeat(kEmoji, 8) + "e 2"},
      {"trailing.", " 2", "trailing 2."},
      {repeat("a", 300), "", repeat("a", 200)},
      {repeat("a", 296) + ".pdf", " 12", repeat("a", 193) + " 12.pdf"},
      {repeat(kEmoji, 120), " 1", repeat(kEmoji, 99) + " 1"},
      {"abc.txt", repeat("s", 190), "abc" + repeat("s", 190) + ".txt"},
      {"abc.txt", repeat("s", 197), repeat("s", 197) + ".txt"},  // suffix and extension over 200
      {"", " 2", " 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("name: " + c.name + " suffix: " + c.suffix);
    EXPECT_EQ(fit_file_name(c.name, c.suffix), c.expected);
  }
}

TEST(NumberFileName, PutsTheNumberBeforeTheExtension) {
  EXPECT_EQ(number_file_name("photo.jpg", 2), "photo 2.jpg");
  EXPECT_EQ(number_file_name(".profile", 2), ".profile 2");
  EXPECT_EQ(number_file_name("report.txt", 10000), "report 10000.txt");
  EXPECT_EQ(number_file_name("x", 4294967295u), "x 4294967295");
  EXPECT_EQ(number_file_name(repeat("a", 296) + ".pdf", 12), repeat("a", 193) + " 12.pdf");
  const std::string numbered = number_file_name(repeat(kEmoji, 100) + ".pdf", 7);
  EXPECT_EQ(numbered, repeat(kEmoji, 97) + " 7.pdf");
  EXPECT_LE(utf16_units(numbered), kFileNameUnits);
}

TEST(ReplaceUnsafeCharacters, RemovesMarksAndReplacesRefusedCharacters) {
  const std::vector<NameCase> cases = {
      {"a/b\\c", "a/b\\c"},
      {"\"*:<>?|", "-------"},
      {std::string("\0\x1F\x7F", 3) + "\u0080\u009F\u00A0", "\u00A0"},
      {"\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C", ""},
      {"\u2065\u206A\u2029\u202F", "\u2065\u206A\u2029\u202F"},
  };
  for (const auto& c : cases) EXPECT_EQ(replace_unsafe_characters(c.input), c.expected) << c.input;
}

TEST(FileNameText, CountsUtf16UnitsAndWhiteSpace) {
  EXPECT_EQ(utf16_units(""), 0u);
  EXPECT_EQ(utf16_units("abc"), 3u);
  EXPECT_EQ(utf16_units("\u00E9\u20AC"), 2u);
  EXPECT_EQ(utf16_units(kEmoji + "a"), 3u);
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028, 0x2029, 0x202F,
                     0x205F, 0x3000}) {
    EXPECT_TRUE(is_white_space(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x200B, 0x200C, 0x180E, 0xFEFF, 0x2060, 0x61}) {
    EXPECT_FALSE(is_white_space(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace pavrel::file_names_test
