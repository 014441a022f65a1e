#pragma once
// UTF-8 as texts travel and are stored. A byte that does not start a valid
// sequence (overlong forms, surrogates and values past U+10FFFF included)
// counts as one invalid byte, so one bad byte never swallows good text after
// it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pavrel {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The code point that starts at `at` and its length in bytes, or none when
// the byte there does not start a valid sequence.
struct Utf8CodePoint {
  char32_t value = 0;
  std::size_t length = 0;
};
std::optional<Utf8CodePoint> utf8_code_point_at(std::string_view text, std::size_t at);

// Where no valid sequence starts at `at`: how many bytes make up the one
// invalid sequence there, the byte at `at` and the bytes after it that
// could still have completed it (at least one). A reader that shows each
// such run as one U+FFFD shows a character cut short as one mark, while a
// byte that could start nothing stays a mark of its own.
std::size_t utf8_invalid_length(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// Code points, each invalid byte as U+FFFD.
std::u32string utf8_to_code_points(std::string_view text);
// The text with each invalid byte as U+FFFD.
std::string utf8_lossy(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);
std::string code_points_to_utf8(std::u32string_view code_points);

}  // namespace pavrel
