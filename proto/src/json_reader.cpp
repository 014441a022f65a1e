// The reader: a text walked once in a single pass, its values handed to
// the sink it was given (plain and strict reading), a whole value built as
// it is walked, and a parsed value walked into a sink.

#include "pavrel/proto/json_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json_form.hpp"

namespace pavrel {
namespace {

// Bytes a string token copies as they are.
constexpr std::array<bool, 256> kPlainStringBytes = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// The first byte from `p` that a string token cannot copy as it is:
// sixteen at a time while sixteen remain, then eight at a time. Inlined in
// the string scan: most strings are keys of a few bytes, where a call
// costs as much as the scan.
[[gnu::always_inline]] inline const char* skip_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Taken as signed, the bytes beyond ASCII are negative, so one
    // comparison finds them with the control characters.
    const __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
                                         _mm_cmplt_epi8(x, space));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  while (end - p >= 8) {
    std::uint64_t x = 0;
    std::memcpy(&x, p, 8);
    // Per byte, without carries between bytes: its high bit set when it is
    // below 0x20, '"', '\\' or beyond ASCII.
    const auto low_bits = [](std::uint64_t v) { return v & ~kHigh; };
    const auto zero = [&](std::uint64_t v) { return ~((low_bits(v) + kOnes * 0x7F) | v) & kHigh; };
    const std::uint64_t control = ~((low_bits(x) + kOnes * 0x60) | x) & kHigh;
    const std::uint64_t special = control | zero(x ^ (kOnes * '"')) | zero(x ^ (kOnes * '\\')) | (x & kHigh);
    if (special != 0) break;
    p += 8;
  }
  while (p != end && kPlainStringBytes[static_cast<std::uint8_t>(*p)]) ++p;
  return p;
}

// Reads one JSON text in a single pass and hands its values to the sinks,
// one frame per open object or array; a frame without a sink skips
// everything inside it, building nothing. Texts without escapes are handed
// on from the input itself, so a token costs no allocation of its own.
//
// It accepts and refuses what nlohmann's strict parser does (strict JSON;
// UTF-8 checked inside strings; escapes that pair their surrogates;
// integers that fit 64 bits read as integers, others as doubles, and a
// number beyond a double refused), and places a fault where that parser
// does: at the last byte the faulty token took, or one past the end of the
// text when it ran out. Peers see those positions in the fault
// descriptions, and older programs read with that parser, so both agree.
class TextReader {
 public:
  TextReader(std::string_view text, JsonSink& root, std::size_t depth_limit = kJsonDepthLimit,
             std::size_t hold_limit = kNoJsonHoldLimit)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        root_sink_(root),
        root_(&root),
        depth_limit_(std::min(depth_limit, kJsonDepthMost)),
        hold_limit_(hold_limit),
        // Every value takes a byte of the text at least, and a text's bytes
        // one each: a shorter text cannot reach the limit, and is walked
        // without counting.
        counting_(text.size() > hold_limit / (kJsonValueHold + 1)) {}

  JsonStatus read();
  // Whether read() stopped at nesting beyond the limit.
  [[nodiscard]] bool too_deep() const { return too_deep_; }

 private:
  enum class Token : std::uint8_t {
    begin_object,
    end_object,
    begin_array,
    end_array,
    name_separator,
    value_separator,
    string,
    unsigned_number,
    integer,
    floating,
    literal_true,
    literal_false,
    literal_null,
    end,    // the end of the text, or a zero byte, which ends it as well
    error,  // a byte that cannot continue the token
  };

  struct Frame {
    JsonSink* sink;  // none: skipping
    bool object;
  };

  // The next token, past blanks.
  // Passes blanks. They are rare between tokens: one comparison passes any
  // other byte.
  void skip_blanks() {
    const char* p = p_;
    while (p != end_ && static_cast<std::uint8_t>(*p) <= ' ' && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) {
      ++p;
    }
    p_ = p;
  }
  Token next() {
    skip_blanks();
    const char* p = p_;
    if (p == end_) {
      last_ = static_cast<std::size_t>(end_ - begin_);
      return Token::end;
    }
    last_ = static_cast<std::size_t>(p - begin_);
    switch (*p) {
      case '{':
        return single(Token::begin_object);
      case '}':
        return single(Token::end_object);
      case '[':
        return single(Token::begin_array);
      case ']':
        return single(Token::end_array);
      case ':':
        return single(Token::name_separator);
      case ',':
        return single(Token::value_separator);
      case '"':
        return scan_string();
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        return scan_number();
      case 't':
        return scan_literal("true", Token::literal_true);
      case 'f':
        return scan_literal("false", Token::literal_false);
      case 'n':
        return scan_literal("null", Token::literal_null);
      case '\0':
        return Token::end;
      default:
        return Token::error;
    }
  }
  // A member's key: mostly its quote comes at once, and the string is read
  // without looking at what else the byte could start.
  Token next_key() {
    if (p_ != end_ && *p_ == '"') {
      last_ = static_cast<std::size_t>(p_ - begin_);
      return scan_string();
    }
    return next();
  }
  // A token of one byte found at once, with no blanks before it.
  Token single_here(Token token) {
    last_ = static_cast<std::size_t>(p_ - begin_);
    ++p_;
    return token;
  }
  // A token of one byte.
  Token single(Token token) {
    ++p_;
    return token;
  }
  Token scan_literal(std::string_view word, Token token);
  // A string: those without escapes or bytes beyond ASCII are read here,
  // the others by scan_string_rest.
  Token scan_string() {
    const char* start = p_ + 1;
    const char* q = skip_plain(start, end_);
    if (q != end_ && *q == '"') {
      string_ = std::string_view(start, static_cast<std::size_t>(q - start));
      last_ = static_cast<std::size_t>(q - begin_);
      p_ = q + 1;
      return Token::string;
    }
    return scan_string_rest(start, q);
  }
  // The string from `start`, whose first byte that is not plain is at
  // `special`.
  Token scan_string_rest(const char* start, const char* special);
  // Inlined where values start: most numbers are a few digits, where a
  // call costs as much as the scan.
  [[gnu::always_inline]] Token scan_number();
  bool scan_code_point(std::uint32_t& out);
  // Room for `n` more bytes after the `used` ones of `unescaped_`.
  char* unescaped_room(std::size_t used, std::size_t n) {
    if (used + n > unescaped_.size()) unescaped_.resize(std::max(used + n, 2 * unescaped_.size()));
    return unescaped_.data() + used;
  }
  Token error_here() {
    last_ = static_cast<std::size_t>(p_ - begin_);
    return Token::error;
  }
  Token error_at(const char* p) {
    p_ = p;
    return error_here();
  }

  JsonSink* next_target();
  // The walk, counting what the sinks take against the hold limit or not.
  template <bool kCounting>
  JsonStatus walk();
  // Counts what a sink takes of one value (kJsonValueHold, and a text's
  // bytes); false once the sinks would hold more than the limit.
  template <bool kCounting>
  [[gnu::always_inline]] bool hold(std::size_t bytes) {
    if constexpr (!kCounting) {
      return true;
    } else {
      held_ += kJsonValueHold + bytes;
      return held_ <= hold_limit_;
    }
  }
  JsonStatus held_too_much() const {
    return json_fault("more than " + std::to_string(hold_limit_) + " bytes to hold once read");
  }
  bool key();
  bool number_pair(JsonSink& target);
  // The fault for an unexpected token (or one that could not be read).
  JsonStatus fault(std::string_view what) const {
    return json_fault(json_syntax_fault(text(), what, last_));
  }
  JsonStatus fault_at_token() const {
    return fault(last_ >= text().size() ? "EOF while parsing a value" : "expected value");
  }
  [[nodiscard]] std::string_view text() const { return {begin_, static_cast<std::size_t>(end_ - begin_)}; }

  const char* begin_;
  const char* p_;
  const char* end_;
  // Where the last token ended: its last byte, or the size of the text when
  // it ran out.
  std::size_t last_ = 0;

  // The last string token: in the text, or at the front of `unescaped_`
  // when it had escapes (the buffer keeps its room from string to string).
  std::string_view string_;
  std::string unescaped_;
  std::uint64_t unsigned_ = 0;
  std::int64_t integer_ = 0;
  double floating_ = 0;
  bool out_of_range_ = false;

  JsonSink& root_sink_;
  JsonSink* root_;  // until the value starts
  JsonSink* pending_ = nullptr;
  std::array<Frame, kJsonDepthMost> frames_{};
  // Per array, where its first element starts while it is an object or an
  // array whose size is still to be told to the sink; kept apart from the
  // frames, which skipping walks at every bracket.
  std::array<const char*, kJsonDepthMost> firsts_{};
  std::size_t depth_ = 0;
  std::size_t depth_limit_;
  bool too_deep_ = false;
  std::size_t hold_limit_;
  bool counting_;
  std::size_t held_ = 0;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 form of a code point, into `out`; its length.
std::size_t utf8_of(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// What may follow the first byte of a UTF-8 sequence in a well-formed one
// (no overlong forms, no surrogates, nothing beyond U+10FFFF): how many
// bytes, and the range of the first of them (the others are 80..BF). None
// for a byte that cannot start one (a control character too).
struct Utf8Lead {
  std::uint8_t more;
  std::uint8_t low;
  std::uint8_t high;
};
constexpr std::array<Utf8Lead, 256> kUtf8Leads = [] {
  std::array<Utf8Lead, 256> leads{};
  for (int c = 0xC2; c <= 0xF4; ++c) {
    leads[static_cast<std::size_t>(c)] = {static_cast<std::uint8_t>(c <= 0xDF ? 1 : c <= 0xEF ? 2 : 3), 0x80, 0xBF};
  }
  leads[0xE0].low = 0xA0;
  leads[0xED].high = 0x9F;
  leads[0xF0].low = 0x90;
  leads[0xF4].high = 0x8F;
  return leads;
}();

TextReader::Token TextReader::scan_literal(std::string_view word, Token token) {
  ++p_;
  for (std::size_t i = 1; i < word.size(); ++i, ++p_) {
    if (p_ == end_ || *p_ != word[i]) return error_here();
  }
  last_ = static_cast<std::size_t>(p_ - begin_) - 1;
  return token;
}

// The four hex digits after "\u".
bool TextReader::scan_code_point(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i, ++p_) {
    if (p_ == end_) return false;
    const int digit = hex_value(*p_);
    if (digit < 0) return false;
    out = out << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

TextReader::Token TextReader::scan_string_rest(const char* start, const char* special) {
  // Read through locals; the string is handed on from the text until an
  // escape shows up, and only then copied (through a pointer into
  // `unescaped_`, without a call per piece).
  const char* p = special;
  const char* run = start;  // the bytes not yet copied
  std::size_t used = 0;     // the bytes copied, once escaped
  bool escaped = false;
  const auto copy_run = [&](const char* to) {
    const auto n = static_cast<std::size_t>(to - run);
    std::memcpy(unescaped_room(used, n), run, n);
    used += n;
  };
  for (;;) {
    if (p == end_) return error_at(p);
    const auto c = static_cast<std::uint8_t>(*p);
    if (c == '"') {
      if (escaped) {
        copy_run(p);
        string_ = std::string_view(unescaped_.data(), used);
      } else {
        string_ = std::string_view(start, static_cast<std::size_t>(p - start));
      }
      last_ = static_cast<std::size_t>(p - begin_);
      p_ = p + 1;
      return Token::string;
    }
    if (c == '\\') {
      escaped = true;
      copy_run(p);
      if (++p == end_) return error_at(p);
      char plain = 0;
      switch (*p) {
        case '"':
        case '\\':
        case '/':
          plain = *p;
          break;
        case 'b':
          plain = '\b';
          break;
        case 'f':
          plain = '\f';
          break;
        case 'n':
          plain = '\n';
          break;
        case 'r':
          plain = '\r';
          break;
        case 't':
          plain = '\t';
          break;
        case 'u': {
          p_ = p + 1;
          std::uint32_t cp = 0;
          if (!scan_code_point(cp)) return error_here();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate stands only before "\u" and a low one.
            if (p_ == end_ || *p_ != '\\') return error_here();
            ++p_;
            if (p_ == end_ || *p_ != 'u') return error_here();
            ++p_;
            std::uint32_t low = 0;
            if (!scan_code_point(low)) return error_here();
            if (low < 0xDC00 || low > 0xDFFF) {
              --p_;  // the fault is at the last digit
              return error_here();
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            --p_;
            return error_here();
          }
          used += utf8_of(cp, unescaped_room(used, 4));
          run = p = p_;
          p = skip_plain(p, end_);
          continue;
        }
        default:
          return error_at(p);
      }
      *unescaped_room(used, 1) = plain;
      ++used;
      run = ++p;
      p = skip_plain(p, end_);
      continue;
    }
    // A control character, or the first byte of a UTF-8 sequence, which
    // must be well formed; a fault is at the byte that breaks it.
    const Utf8Lead lead = kUtf8Leads[c];
    if (lead.more == 0) return error_at(p);
    ++p;
    if (p == end_) return error_at(p);
    if (const auto x = static_cast<std::uint8_t>(*p); x < lead.low || x > lead.high) return error_at(p);
    ++p;
    for (int i = 1; i < lead.more; ++i, ++p) {
      if (p == end_) return error_at(p);
      if (const auto x = static_cast<std::uint8_t>(*p); x < 0x80 || x > 0xBF) return error_at(p);
    }
    p = skip_plain(p, end_);
  }
}

inline TextReader::Token TextReader::scan_number() {
  // Read through locals: the compiler need not store and reload the
  // position around every byte.
  const char* const start = p_;
  const char* const end = end_;
  const char* p = start;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end) return error_at(p);
  // The digits are gathered as they are read; while there are at most 19
  // of them they fit 64 bits and the common numbers need no second pass.
  // Their count and the fraction's length come from where they end.
  std::uint64_t digits = 0;
  int count = 0;
  int exponent = 0;  // of ten, for the gathered digits
  if (*p == '0') {
    ++p;
  } else if (is_digit(*p)) {
    const char* const first = p;
    do digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    while (++p != end && is_digit(*p));
    count = static_cast<int>(std::min<std::ptrdiff_t>(p - first, 1000));
  } else {
    return error_at(p);
  }
  bool fractional = false;
  if (p != end && *p == '.') {
    fractional = true;
    if (++p == end || !is_digit(*p)) return error_at(p);
    const char* const first = p;
    do digits = digits * 10 + static_cast<std::uint64_t>(*p - '0');
    while (++p != end && is_digit(*p));
    const int length = static_cast<int>(std::min<std::ptrdiff_t>(p - first, 1000));
    count += length;
    exponent = -length;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    fractional = true;
    bool minus = false;
    if (++p != end && (*p == '+' || *p == '-')) {
      minus = *p == '-';
      ++p;
    }
    if (p == end || !is_digit(*p)) return error_at(p);
    int value = 0;
    do value = std::min(value * 10 + (*p - '0'), 100'000);
    while (++p != end && is_digit(*p));
    exponent += minus ? -value : value;
  }
  p_ = p;
  last_ = static_cast<std::size_t>(p_ - begin_) - 1;
  constexpr std::uint64_t kNegativeLimit = std::uint64_t{1} << 63;
  if (!fractional && count <= 19) {
    if (!negative) {
      unsigned_ = digits;
      return Token::unsigned_number;
    }
    if (digits <= kNegativeLimit) {
      integer_ = static_cast<std::int64_t>(0 - digits);
      return Token::integer;
    }
  }
  // A double made of an exact integer and an exact power of ten is
  // rounded once, as the full conversion rounds it.
  static constexpr std::array<double, 23> kPowers{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  out_of_range_ = false;
  if (count <= 19 && digits <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
    double d = static_cast<double>(digits);
    d = exponent < 0 ? d / kPowers[static_cast<std::size_t>(-exponent)] : d * kPowers[static_cast<std::size_t>(exponent)];
    floating_ = negative ? -d : d;
    return Token::floating;
  }
  // Integers that fit 64 bits are integers; any other number is a double.
  if (!fractional) {
    if (negative) {
      if (std::from_chars(start, p_, integer_).ec == std::errc()) return Token::integer;
    } else if (std::from_chars(start, p_, unsigned_).ec == std::errc()) {
      return Token::unsigned_number;
    }
  }
  floating_ = 0;
  const auto result = std::from_chars(start, p_, floating_);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large (refused) or too small (zero): the decimal exponent of the
    // first significant digit tells which.
    long long exponent = 0;
    long long digits_before_point = 0;
    long long first_significant = -1;
    long long index = 0;
    const char* q = start + (negative ? 1 : 0);
    bool point = false;
    for (; q != p_ && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        point = true;
        continue;
      }
      if (!point) ++digits_before_point;
      if (first_significant < 0 && *q != '0') first_significant = index;
      ++index;
    }
    if (q != p_) {
      ++q;
      const bool minus = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; q != p_; ++q) exponent = std::min(exponent * 10 + (*q - '0'), 1'000'000'000LL);
      if (minus) exponent = -exponent;
    }
    out_of_range_ = digits_before_point - first_significant - 1 + exponent >= 0;
    floating_ = negative ? -0.0 : 0.0;
  }
  return Token::floating;
}

JsonSink* TextReader::next_target() {
  if (depth_ == 0) return std::exchange(root_, nullptr);
  const Frame& top = frames_[depth_ - 1];
  if (top.object) return std::exchange(pending_, nullptr);
  return top.sink != nullptr ? top.sink->element() : nullptr;
}

// Just past an array's '[': hands "number,number]" (no blanks) to a sink
// that takes number pairs, in one call; false, with nothing read, for any
// other text, which the plain walk then reads (and faults) as always.
bool TextReader::number_pair(JsonSink& target) {
  const char* const start = p_;
  const std::size_t last = last_;
  std::array<double, 2> values{};
  for (std::size_t i = 0; i < values.size(); ++i) {
    bool taken = false;
    if (p_ != end_ && (is_digit(*p_) || *p_ == '-')) {
      switch (scan_number()) {
        case Token::unsigned_number:
          values[i] = static_cast<double>(unsigned_);
          taken = true;
          break;
        case Token::integer:
          values[i] = static_cast<double>(integer_);
          taken = true;
          break;
        case Token::floating:
          values[i] = floating_;
          taken = !out_of_range_;
          break;
        default:
          break;
      }
    }
    if (!taken || p_ == end_ || *p_ != (i == 0 ? ',' : ']')) {
      p_ = start;
      last_ = last;
      return false;
    }
    ++p_;
  }
  last_ = static_cast<std::size_t>(p_ - begin_) - 1;
  target.number_pair(values[0], values[1]);
  return true;
}

// A member's key (the string token just read) and its separator.
bool TextReader::key() {
  JsonSink* sink = frames_[depth_ - 1].sink;
  pending_ = sink != nullptr ? sink->member(string_) : nullptr;
  return (p_ != end_ && *p_ == ':' ? single_here(Token::name_separator) : next()) == Token::name_separator;
}

JsonStatus TextReader::read() { return counting_ ? walk<true>() : walk<false>(); }

template <bool kCounting>
JsonStatus TextReader::walk() {
  const std::size_t size = text().size();
  if (size > 0 && static_cast<std::uint8_t>(begin_[0]) == 0xEF) {
    // A byte-order mark is not a blank; the start of one is taken for a
    // mark and faults where it stops matching, as nlohmann's parser does.
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(begin_[i]); };
    if (size >= 3 && at(1) == 0xBB && at(2) == 0xBF) last_ = 0;
    else last_ = size < 2 ? size : at(1) != 0xBB ? 1 : size < 3 ? size : 2;
    return fault_at_token();
  }
  for (;;) {
    // A value starts here, after blanks: its first byte chooses what to
    // read and which call of the sink takes it, in one dispatch.
    skip_blanks();
    if (p_ == end_) {
      last_ = size;
      return fault_at_token();
    }
    last_ = static_cast<std::size_t>(p_ - begin_);
    bool closing = false;  // whether the value was an empty container
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_ == '{';
        if (depth_ >= depth_limit_) {
          too_deep_ = true;
          return fault("recursion limit exceeded");
        }
        ++p_;
        JsonSink* target = next_target();
        if (target != nullptr && !hold<kCounting>(0)) return held_too_much();
        if (!object && target != nullptr && target->takes_number_pair() && number_pair(*target)) break;
        if (target != nullptr) target->open(object);
        frames_[depth_++] = {target, object};
        if (object) {
          const Token token = next_key();
          if (token == Token::end_object) {
            closing = true;
            break;
          }
          if (token != Token::string || !key()) return fault_at_token();
          continue;
        }
        skip_blanks();
        if (p_ != end_ && *p_ == ']') {
          single_here(Token::end_array);
          closing = true;
          break;
        }
        firsts_[depth_ - 1] = target != nullptr && p_ != end_ && (*p_ == '{' || *p_ == '[') ? p_ : nullptr;
        continue;
      }
      // A scalar, for the sink that wants it; a skipped value is never
      // built.
      case '"':
        if (scan_string() != Token::string) return fault_at_token();
        if (JsonSink* target = next_target()) {
          if (!hold<kCounting>(string_.size())) return held_too_much();
          target->string(string_);
        }
        break;
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        switch (scan_number()) {
          case Token::unsigned_number:
            if (JsonSink* target = next_target()) {
              if (!hold<kCounting>(0)) return held_too_much();
              target->unsigned_number(unsigned_);
            }
            break;
          case Token::integer:
            if (JsonSink* target = next_target()) {
              if (!hold<kCounting>(0)) return held_too_much();
              target->integer(integer_);
            }
            break;
          case Token::floating:
            if (out_of_range_) return fault("number out of range");
            if (JsonSink* target = next_target()) {
              if (!hold<kCounting>(0)) return held_too_much();
              target->floating(floating_);
            }
            break;
          default:
            return fault_at_token();
        }
        break;
      case 't':
      case 'f': {
        const bool value = *p_ == 't';
        if (scan_literal(value ? "true" : "false", Token::literal_true) == Token::error) return fault_at_token();
        if (JsonSink* target = next_target()) {
          if (!hold<kCounting>(0)) return held_too_much();
          target->boolean(value);
        }
        break;
      }
      case 'n':
        if (scan_literal("null", Token::literal_null) == Token::error) return fault_at_token();
        if (JsonSink* target = next_target()) {
          if (!hold<kCounting>(0)) return held_too_much();
          target->scalar(JsonValue(nullptr));
        }
        break;
      default:
        // Anything else (a zero byte too) cannot start a value.
        return fault_at_token();
    }
    // A value ended (or an empty container just closed): what follows
    // closes containers, or separates the next value.
    for (;;) {
      if (closing) {
        const Frame frame = frames_[--depth_];
        if (frame.sink != nullptr) frame.sink->close();
      }
      if (depth_ == 0) {
        // Nothing but blanks may follow the value; a zero byte ends the
        // value's reading but not the text.
        if (next() != Token::end || last_ < size) return fault("trailing characters");
        return root_sink_.status();
      }
      const bool object = frames_[depth_ - 1].object;
      // Mostly a comma or the closer follows at once: taken without the
      // general look at the next token.
      const Token closer = object ? Token::end_object : Token::end_array;
      Token token = Token::end;
      if (p_ != end_ && *p_ == ',') token = single_here(Token::value_separator);
      else if (p_ != end_ && *p_ == (object ? '}' : ']')) token = single_here(closer);
      else token = next();
      if (token == Token::value_separator) {
        if (object) {
          if (next_key() != Token::string || !key()) return fault_at_token();
        } else if (const char*& first = firsts_[depth_ - 1]; first != nullptr) {
          frames_[depth_ - 1].sink->first_element_taken(static_cast<std::size_t>(p_ - first),
                                                        static_cast<std::size_t>(end_ - p_));
          first = nullptr;
        }
        break;
      }
      if (token != closer) return fault_at_token();
      closing = true;
    }
  }
}

}  // namespace

JsonStatus json_parse_into(std::string_view text, JsonSink& sink, std::size_t hold_limit) {
  return TextReader(text, sink, kJsonDepthLimit, hold_limit).read();
}

namespace {

// Stands between the reader and the caller's sink in strict reading: it
// takes every value, so that the keys of every object are seen, skipped or
// not, and hands on to the caller's sinks what they asked for. The reader
// itself is the plain one, which pays nothing for these checks.
class StrictSink final : public JsonSink {
 public:
  explicit StrictSink(JsonSink& inner) : next_(&inner) {}

  void scalar(const JsonValue& v) override {
    if (JsonSink* target = take()) target->scalar(v);
  }
  void string(std::string_view text) override {
    if (JsonSink* target = take()) target->string(text);
  }
  void unsigned_number(std::uint64_t n) override {
    if (JsonSink* target = take()) target->unsigned_number(n);
  }
  void integer(std::int64_t n) override {
    if (JsonSink* target = take()) target->integer(n);
  }
  void floating(double d) override {
    if (JsonSink* target = take()) target->floating(d);
  }
  void boolean(bool b) override {
    if (JsonSink* target = take()) target->boolean(b);
  }
  void open(bool object) override {
    JsonSink* target = take();
    if (target != nullptr) target->open(object);
    // Levels are kept once made, so that their key sets are reused.
    if (levels_.size() <= depth_) levels_.resize(depth_ + 1);
    Level& level = levels_[depth_++];
    level.sink = target;
    level.twice = false;
    level.keys.clear();
  }
  JsonSink* member(std::string_view key) override {
    Level& level = levels_[depth_ - 1];
    if (!level.keys.emplace(key).second) level.twice = true;
    next_ = level.sink != nullptr ? level.sink->member(key) : nullptr;
    return this;
  }
  JsonSink* element() override {
    const Level& level = levels_[depth_ - 1];
    next_ = level.sink != nullptr ? level.sink->element() : nullptr;
    return this;
  }
  void close() override {
    const Level& level = levels_[--depth_];
    // The object is refused where it ends; the first such object is the
    // fault, as the text shows them.
    if (level.twice) twice_ = true;
    if (level.sink != nullptr) level.sink->close();
  }

  // Whether an object that ended had a member twice.
  [[nodiscard]] bool twice() const { return twice_; }

 private:
  struct Level {
    JsonSink* sink = nullptr;  // none: skipped by the caller
    bool twice = false;
    std::unordered_set<std::string> keys;
  };
  JsonSink* take() { return std::exchange(next_, nullptr); }

  JsonSink* next_;  // where the value that starts now goes
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
  bool twice_ = false;
};

}  // namespace

JsonStatus json_parse_strict(std::string_view text, JsonSink& sink, const JsonStrict& rules) {
  // A zero byte stands nowhere in JSON, inside a string or out; a reader
  // that took one for the end of the text would pass what follows unseen.
  if (text.find('\0') != std::string_view::npos) return json_fault(std::string(rules.zero_byte));
  StrictSink strict(sink);
  TextReader reader(text, strict, rules.depth_limit);
  const JsonStatus status = reader.read();
  // A member twice was met before wherever the reader stopped.
  if (strict.twice()) return json_fault(std::string(rules.member_twice));
  if (!status) {
    if (reader.too_deep()) return json_fault(std::string(rules.too_deep));
    if (!rules.not_json.empty()) return json_fault(std::string(rules.not_json));
    return status;
  }
  return sink.status();
}

namespace {

// Builds the whole value as the reader walks it: every member and element
// is read by this one sink, which places each value that starts into the
// container open at the time. Pointers into an array stay valid because
// nothing is added to it while one of its elements is open.
class TreeSink final : public JsonSink {
 public:
  void scalar(const JsonValue& v) override { (void)place(JsonValue(v)); }
  void string(std::string_view text) override { (void)place(JsonValue(std::string(text))); }
  void unsigned_number(std::uint64_t n) override { (void)place(JsonValue(n)); }
  void integer(std::int64_t n) override { (void)place(JsonValue(n)); }
  void floating(double d) override { (void)place(JsonValue(d)); }
  void boolean(bool b) override { (void)place(JsonValue(b)); }
  void open(bool object) override { open_.push_back(place(object ? JsonValue::object() : JsonValue::array())); }
  JsonSink* member(std::string_view key) override {
    key_.assign(key);
    return this;
  }
  JsonSink* element() override { return this; }
  void close() override { open_.pop_back(); }

  JsonValue take() { return std::move(root_); }

 private:
  JsonValue* place(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    JsonValue& member = parent[key_];
    member = std::move(value);
    return &member;
  }

  JsonValue root_;
  std::vector<JsonValue*> open_;
  std::string key_;
};

}  // namespace

std::expected<JsonValue, std::string> json_parse_value(std::string_view text, const JsonStrict& rules) {
  TreeSink sink;
  if (auto status = json_parse_strict(text, sink, rules); !status) return std::unexpected(std::move(status.error()));
  return sink.take();
}

void json_replay(const JsonValue& v, JsonSink& sink) {
  if (v.is_object()) {
    sink.open(true);
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (JsonSink* member = sink.member(it.key())) json_replay(it.value(), *member);
    }
    sink.close();
  } else if (v.is_array()) {
    sink.open(false);
    for (const JsonValue& item : v) {
      if (JsonSink* element = sink.element()) json_replay(item, *element);
    }
    sink.close();
  } else {
    sink.scalar(v);
  }
}

}  // namespace pavrel
