// The generated lower-casing table against ICU's root-locale lower-casing,
// code point by code point. ICU is on the Linux build only.

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "pavrel/base/unicode_lower.hpp"
#include "pavrel/base/utf8.hpp"

namespace pavrel::unicode_lower_icu_test {
namespace {

TEST(UnicodeLowerIcu, EveryCodePointLowersAsIcuDoes) {
  int differing = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar in[2];
    int32_t in_length = 0;
    if (c < 0x10000) {
      in[in_length++] = static_cast<UChar>(c);
    } else {
      in[in_length++] = static_cast<UChar>(0xD7C0 + (c >> 10));
      in[in_length++] = static_cast<UChar>(0xDC00 | (c & 0x3FF));
    }
    UChar icu[8];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t icu_length = u_strToLower(icu, 8, in, in_length, "", &status);
    ASSERT_TRUE(U_SUCCESS(status)) << std::hex << static_cast<std::uint32_t>(c);

    char32_t ours[3];
    const std::size_t count = lower_code_point(c, ours);
    std::u16string ours16;
    for (std::size_t i = 0; i < count; ++i) {
      const char32_t o = ours[i];
      if (o < 0x10000) {
        ours16.push_back(static_cast<char16_t>(o));
      } else {
        ours16.push_back(static_cast<char16_t>(0xD7C0 + (o >> 10)));
        ours16.push_back(static_cast<char16_t>(0xDC00 | (o & 0x3FF)));
      }
    }
    const std::u16string theirs(reinterpret_cast<const char16_t*>(icu), static_cast<std::size_t>(icu_length));
    if (ours16 != theirs && ++differing <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(c);
    }
  }
  EXPECT_EQ(differing, 0);
}

// A capital sigma between every two-character context of cased letters,
// case-ignorable marks (some also cased), other characters and sigmas.
TEST(UnicodeLowerIcu, ASigmaLowersInItsContextAsIcuDoes) {
  const std::vector<char32_t> around = {U'A',      U'z',      U'1',      U' ',      U'.',      U'\'',
                                        0x0301,    0x00AD,    0x02B0,    0x0345,    0x0391,    0x03C3,
                                        0x03A3,    0x10400,   0x1F600,   0x2019};
  std::vector<std::vector<char32_t>> sides = {{}};
  for (const char32_t a : around) {
    sides.push_back({a});
    for (const char32_t b : around) sides.push_back({a, b});
  }
  int differing = 0;
  for (const auto& before : sides) {
    for (const auto& after : sides) {
      std::vector<char32_t> points = before;
      points.push_back(0x03A3);
      points.insert(points.end(), after.begin(), after.end());
      std::string text;
      std::u16string units;
      for (const char32_t c : points) {
        append_utf8(text, c);
        if (c < 0x10000) {
          units.push_back(static_cast<char16_t>(c));
        } else {
          units.push_back(static_cast<char16_t>(0xD7C0 + (c >> 10)));
          units.push_back(static_cast<char16_t>(0xDC00 | (c & 0x3FF)));
        }
      }
      UChar lowered[32];
      UErrorCode status = U_ZERO_ERROR;
      const int32_t length = u_strToLower(lowered, 32, reinterpret_cast<const UChar*>(units.data()),
                                          static_cast<int32_t>(units.size()), "", &status);
      ASSERT_TRUE(U_SUCCESS(status));
      char theirs[128];
      int32_t theirs_length = 0;
      u_strToUTF8(theirs, sizeof theirs, &theirs_length, lowered, length, &status);
      ASSERT_TRUE(U_SUCCESS(status));
      if (unicode_lower(text) != std::string(theirs, static_cast<std::size_t>(theirs_length)) && ++differing <= 10) {
        ADD_FAILURE() << text;
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace pavrel::unicode_lower_icu_test
