#include "json_form.hpp"

#include <sodium.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace pavrel {
namespace {

// Line and column (1-based) of the byte at `index`; at the end of the text,
// the column of the last byte of the last line.
std::string at_line_column(std::string_view text, std::size_t index) {
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  const std::size_t column = index >= text.size() ? text.size() - line_start : index - line_start + 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

std::string json_syntax_fault(std::string_view text, std::string_view what, std::size_t index) {
  return std::string(what) + at_line_column(text, index);
}

namespace {

// ---- numbers as text ----

// The shortest digits that read back as `d` (finite, non-negative) and the
// decimal exponent of the first digit.
struct Shortest {
  std::string digits;
  int exponent = 0;  // value = 0.d1d2d3... * 10^(exponent + 1)
};

Shortest shortest_digits(double d) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  Shortest out;
  const std::size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  int exponent = 0;
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  out.exponent = exponent;
  return out;
}

// Plain decimal without an exponent, with ".0" when whole: how a found
// floating-point number is shown in a fault description.
std::string plain_decimal(double d) {
  if (!std::isfinite(d)) return std::isnan(d) ? "NaN" : (d < 0 ? "-inf" : "inf");
  std::string out = std::signbit(d) ? "-" : "";
  const Shortest s = shortest_digits(std::fabs(d));
  const int point = s.exponent + 1;  // digits before the decimal point
  const int n = static_cast<int>(s.digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += s.digits;
  } else if (point >= n) {
    out += s.digits;
    out.append(static_cast<std::size_t>(point - n), '0');
    out += ".0";
  } else {
    out += s.digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += s.digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

template <class Int>
void append_integer(Bytes& out, Int n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.insert(out.end(), buffer, result.ptr);
}

// ---- base64 ----

bool in_base64_alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Why a text that libsodium refused is not canonical padded base64.
std::string base64_fault(std::string_view text) {
  const std::size_t body = text.find('=') == std::string_view::npos ? text.size() : text.find('=');
  for (std::size_t i = 0; i < body; ++i) {
    if (!in_base64_alphabet(text[i])) {
      return "Invalid byte " + std::to_string(static_cast<unsigned char>(text[i])) + ", offset " +
             std::to_string(i) + ".";
    }
  }
  if (text.size() % 4 != 0) return "Invalid input length";
  const std::size_t padding = text.size() - body;
  if (padding > 2 || text.substr(body).find_first_not_of('=') != std::string_view::npos) {
    return "Invalid padding";
  }
  if (body > 0 && padding > 0) {
    return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(text[body - 1])) + ", offset " +
           std::to_string(body - 1) + ".";
  }
  return "Invalid padding";
}

std::expected<Bytes, std::string> decode_base64(std::string_view text) {
  Bytes out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // A null end pointer makes libsodium insist on the whole text being
  // canonical padded base64, with zero left-over bits.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected(base64_fault(text));
  }
  out.resize(length);
  return out;
}

// ---- integers ----

// An integer of the value's own spelling, or the type fault for `expected`.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;  // as unsigned when not negative
  std::int64_t value = 0;       // when negative
};

std::expected<Integer, std::string> integer_of(const JsonValue& v, std::string_view expected) {
  if (v.is_number_unsigned()) return Integer{false, v.get<std::uint64_t>(), 0};
  if (v.is_number_integer()) {
    const auto n = v.get<std::int64_t>();
    if (n >= 0) return Integer{false, static_cast<std::uint64_t>(n), 0};
    return Integer{true, 0, n};
  }
  return std::unexpected(json_invalid_type(v, expected));
}

std::string invalid_integer(const Integer& n, std::string_view expected) {
  return "invalid value: integer `" + (n.negative ? std::to_string(n.value) : std::to_string(n.magnitude)) +
         "`, expected " + std::string(expected);
}

template <class U>
JsonStatus read_unsigned(const JsonValue& v, U& out, std::string_view expected) {
  auto n = integer_of(v, expected);
  if (!n) return json_fault(std::move(n.error()));
  if (n->negative || n->magnitude > std::numeric_limits<U>::max()) return json_fault(invalid_integer(*n, expected));
  out = static_cast<U>(n->magnitude);
  return {};
}

template <class S>
JsonStatus read_signed(const JsonValue& v, S& out, std::string_view expected) {
  auto n = integer_of(v, expected);
  if (!n) return json_fault(std::move(n.error()));
  if (n->negative) {
    if (n->value < std::numeric_limits<S>::min()) return json_fault(invalid_integer(*n, expected));
    out = static_cast<S>(n->value);
  } else {
    if (n->magnitude > static_cast<std::uint64_t>(std::numeric_limits<S>::max())) {
      return json_fault(invalid_integer(*n, expected));
    }
    out = static_cast<S>(n->magnitude);
  }
  return {};
}

}  // namespace

// ---- writer ----

void JsonWriter::string(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  raw('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    raw(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': raw("\\\""); break;
      case '\\': raw("\\\\"); break;
      case '\b': raw("\\b"); break;
      case '\t': raw("\\t"); break;
      case '\n': raw("\\n"); break;
      case '\f': raw("\\f"); break;
      case '\r': raw("\\r"); break;
      default:
        raw("\\u00");
        raw(kHex[c >> 4]);
        raw(kHex[c & 0xF]);
    }
  }
  raw(text.substr(run));
  raw('"');
}

void JsonWriter::number(std::uint64_t n) { append_integer(out_, n); }
void JsonWriter::number(std::int64_t n) { append_integer(out_, n); }

// Shortest round trip: plain decimals for exponents in a middle range,
// otherwise one digit, a fraction if needed and an exponent (1e30, 1.5e-7).
void JsonWriter::number(double d) {
  if (!std::isfinite(d)) {
    raw("null");
    return;
  }
  if (std::signbit(d)) raw('-');
  const Shortest s = shortest_digits(std::fabs(d));
  const int n = static_cast<int>(s.digits.size());
  const int point = s.exponent + 1;  // digits before the decimal point
  const std::string_view digits = s.digits;
  if (point >= n && point <= 16) {
    raw(digits);
    for (int i = n; i < point; ++i) raw('0');
    raw(".0");
  } else if (point > 0 && point <= 16) {
    raw(digits.substr(0, static_cast<std::size_t>(point)));
    raw('.');
    raw(digits.substr(static_cast<std::size_t>(point)));
  } else if (point > -5 && point <= 0) {
    raw("0.");
    for (int i = point; i < 0; ++i) raw('0');
    raw(digits);
  } else {
    raw(digits[0]);
    if (n > 1) {
      raw('.');
      raw(digits.substr(1));
    }
    raw('e');
    append_integer(out_, s.exponent);
  }
}

void JsonWriter::base64(std::span<const std::uint8_t> bytes) {
  const std::size_t length = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  const std::size_t start = out_.size();
  out_.resize(start + 1 + length);  // opening quote and the text with its terminating zero
  out_[start] = '"';
  sodium_bin2base64(reinterpret_cast<char*>(out_.data() + start + 1), length, bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out_.back() = '"';  // replaces the terminating zero
}

// ---- descriptions ----

std::string json_quoted_for_fault(std::string_view text) {
  // Long enough to recognise, short enough for a status line.
  constexpr std::size_t kShown = 200;
  bool cut = false;
  if (text.size() > kShown) {
    std::size_t end = kShown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text = text.substr(0, end);
    cut = true;
  }
  JsonWriter w(text.size() + 8);
  w.string(text);
  std::string out = w.text();
  // The writer's quotes are the description's own.
  out = out.substr(1, out.size() - 2);
  if (cut) out += "...";
  return out;
}

std::string json_found(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null:
    case JsonValue::value_t::discarded: return "null";
    case JsonValue::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case JsonValue::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case JsonValue::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case JsonValue::value_t::number_float: return "floating point `" + plain_decimal(v.get<double>()) + "`";
    case JsonValue::value_t::string:
      return "string \"" + json_quoted_for_fault(v.get_ref<const std::string&>()) + "\"";
    case JsonValue::value_t::array: return "sequence";
    case JsonValue::value_t::object: return "map";
    case JsonValue::value_t::binary: return "bytes";
  }
  return "null";
}

std::string json_invalid_type(const JsonValue& v, std::string_view expected) {
  return "invalid type: " + json_found(v) + ", expected " + std::string(expected);
}

std::string json_missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string json_unknown_variant(std::string_view name, std::span<const std::string_view> known) {
  std::string out = "unknown variant `";
  out += json_quoted_for_fault(name);
  out += "`, expected ";
  auto quoted = [&out](std::string_view known_name) {
    out += '`';
    out += known_name;
    out += '`';
  };
  if (known.size() == 2) {
    quoted(known[0]);
    out += " or ";
    quoted(known[1]);
    return out;
  }
  if (known.size() > 2) out += "one of ";
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (i > 0) out += ", ";
    quoted(known[i]);
  }
  return out;
}

// ---- value readers ----

JsonStatus json_read_scalar(const JsonValue& v, std::uint8_t& out) { return read_unsigned(v, out, "u8"); }
JsonStatus json_read_scalar(const JsonValue& v, std::uint16_t& out) { return read_unsigned(v, out, "u16"); }
JsonStatus json_read_scalar(const JsonValue& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }
JsonStatus json_read_scalar(const JsonValue& v, std::uint64_t& out) { return read_unsigned(v, out, "u64"); }
JsonStatus json_read_scalar(const JsonValue& v, std::int32_t& out) { return read_signed(v, out, "i32"); }
JsonStatus json_read_scalar(const JsonValue& v, std::int64_t& out) { return read_signed(v, out, "i64"); }

JsonStatus json_read_scalar(const JsonValue& v, double& out) {
  if (v.is_number_unsigned()) {
    out = static_cast<double>(v.get<std::uint64_t>());
  } else if (v.is_number_integer()) {
    out = static_cast<double>(v.get<std::int64_t>());
  } else if (v.is_number_float()) {
    out = v.get<double>();
  } else {
    return json_fault(json_invalid_type(v, "f64"));
  }
  return {};
}

JsonStatus json_read_scalar(const JsonValue& v, bool& out) {
  if (!v.is_boolean()) return json_fault(json_invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

JsonStatus json_read_scalar(const JsonValue& v, std::string& out) {
  if (!v.is_string()) return json_fault(json_invalid_type(v, "a string"));
  out = v.get_ref<const std::string&>();
  return {};
}

JsonStatus json_read_scalar(const JsonValue& v, Bytes& out) {
  if (!v.is_string()) return json_fault(json_invalid_type(v, "a string"));
  auto bytes = decode_base64(v.get_ref<const std::string&>());
  if (!bytes) return json_fault(std::move(bytes.error()));
  out = std::move(*bytes);
  return {};
}

JsonStatus json_read_fixed_bytes(const JsonValue& v, std::span<std::uint8_t> out) {
  Bytes bytes;
  if (auto status = json_read_scalar(v, bytes); !status) return status;
  if (bytes.size() != out.size()) return json_fault("not " + std::to_string(out.size()) + " bytes");
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return {};
}

}  // namespace pavrel
