#include "pavrel/base/unicode_lower.hpp"

#include <algorithm>
#include <iterator>
#include <vector>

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

struct CodeRange {
  char32_t first;
  char32_t last;
};

constexpr CodeRange kCased[] = {
#include "unicode_cased_table.inc"
};

constexpr CodeRange kCaseIgnorable[] = {
#include "unicode_case_ignorable_table.inc"
};

bool in_ranges(const CodeRange* begin, const CodeRange* end, char32_t c) {
  const auto* range = std::upper_bound(begin, end, c, [](char32_t v, const CodeRange& r) { return v < r.first; });
  return range != begin && c <= std::prev(range)->last;
}

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kFinalSigma = 0x03C2;

// How a code point counts around a capital sigma. One that is both case
// ignorable and cased (a modifier letter such as U+02B0) is skipped as
// ignorable, as ICU does. Bytes that are not UTF-8 count as neither.
enum class Around { cased, ignorable, other };

Around around(std::optional<char32_t> c) {
  if (!c) return Around::other;
  if (in_ranges(std::begin(kCaseIgnorable), std::end(kCaseIgnorable), *c)) return Around::ignorable;
  if (in_ranges(std::begin(kCased), std::end(kCased), *c)) return Around::cased;
  return Around::other;
}

// The capital sigma at `at` ends a word: a cased letter comes before it
// (past any case-ignorable ones) and none after it (past the same).
bool ends_word(const std::vector<std::optional<char32_t>>& points, std::size_t at) {
  bool after_cased = false;
  for (std::size_t i = at; i-- > 0;) {
    const Around kind = around(points[i]);
    if (kind == Around::ignorable) continue;
    after_cased = kind == Around::cased;
    break;
  }
  if (!after_cased) return false;
  for (std::size_t i = at + 1; i < points.size(); ++i) {
    const Around kind = around(points[i]);
    if (kind == Around::ignorable) continue;
    return kind != Around::cased;
  }
  return true;
}

// The text with a final capital sigma's context, which only Greek needs.
std::string lower_with_sigma(std::string_view text) {
  std::vector<std::optional<char32_t>> points;
  std::vector<std::size_t> lengths;
  for (std::size_t at = 0; at < text.size();) {
    const auto point = utf8_code_point_at(text, at);
    points.push_back(point ? std::optional<char32_t>(point->value) : std::nullopt);
    lengths.push_back(point ? point->length : 1);
    at += lengths.back();
  }
  std::string lowered;
  lowered.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!points[i]) {
      lowered.push_back(text[at]);
    } else if (*points[i] == kCapitalSigma && ends_word(points, i)) {
      append_utf8(lowered, kFinalSigma);
    } else {
      char32_t mapped[3];
      const std::size_t count = lower_code_point(*points[i], mapped);
      for (std::size_t k = 0; k < count; ++k) append_utf8(lowered, mapped[k]);
    }
    at += lengths[i];
  }
  return lowered;
}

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
  if (text.find("\xCE\xA3") != std::string_view::npos) return lower_with_sigma(text);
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
