// The generated lower-casing table against ICU's root-locale lower-casing,
// code point by code point. ICU is on the Linux build only.

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <string>

#include "pavrel/base/unicode_lower.hpp"

namespace pavrel {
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

}  // namespace
}  // namespace pavrel
