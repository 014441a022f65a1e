#include "pavrel/base/unicode_lower.hpp"

#include <algorithm>
#include <iterator>

#include "pavrel/base/utf8.hpp"

namespace pavrel {
namespace {

struct LowerRow {
  char32_t from;
  char32_t to[3];
};

constexpr LowerRow kLowerRows[] = {
#include "unicode_lower_table.inc"
};

constexpr bool rows_sorted() {
  for (std::size_t i = 1; i < std::size(kLowerRows); ++i) {
    if (kLowerRows[i - 1].from >= kLowerRows[i].from) return false;
  }
  return true;
}
static_assert(rows_sorted(), "the lower-casing table is searched by halves");

}  // namespace

std::size_t lower_code_point(char32_t code_point, char32_t (&out)[3]) {
  const auto* row = std::lower_bound(std::begin(kLowerRows), std::end(kLowerRows), code_point,
                                     [](const LowerRow& r, char32_t c) { return r.from < c; });
  if (row == std::end(kLowerRows) || row->from != code_point) {
    out[0] = code_point;
    return 1;
  }
  std::size_t count = 0;
  for (const char32_t c : row->to) {
    if (c == 0) break;
    out[count++] = c;
  }
  return count;
}

std::string unicode_lower(std::string_view text) {
  std::string lowered;
  lowered.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const auto point = utf8_code_point_at(text, at);
    if (!point) {
      lowered.push_back(text[at]);
      ++at;
      continue;
    }
    // ASCII needs no search, and most names are ASCII.
    if (point->value < 0x80) {
      const char c = text[at];
      lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else {
      char32_t mapped[3];
      const std::size_t count = lower_code_point(point->value, mapped);
      for (std::size_t i = 0; i < count; ++i) append_utf8(lowered, mapped[i]);
    }
    at += point->length;
  }
  return lowered;
}

}  // namespace pavrel
