#include "pavrel/windows/cf_html.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

namespace pavrel::win {
namespace {

constexpr std::string_view kStartMarker = "<!--StartFragment-->";
constexpr std::string_view kEndMarker = "<!--EndFragment-->";
constexpr std::string_view kWrapOpen = "<html><body>";
constexpr std::string_view kWrapClose = "</body></html>";

std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

std::string offset_line(std::string_view label, std::uint64_t value) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(value));
  return std::string(label) + digits + "\r\n";
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated negatively so that INT64_MIN reads too.
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(value, 10, &value) || __builtin_sub_overflow(value, c - '0', &value)) {
      return std::nullopt;
    }
  }
  if (negative) return value;
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

}  // namespace

Bytes html_to_cf_html(std::span<const std::uint8_t> html) {
  std::string lower(as_text(html));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });

  Bytes marked;
  std::size_t fragment_start = 0;
  std::size_t fragment_end = 0;
  const std::size_t open = lower.find("<body");
  const std::size_t open_close = open == std::string::npos ? std::string::npos : lower.find('>', open);
  const std::size_t close = lower.rfind("</body>");
  if (open_close != std::string::npos && close != std::string::npos && close >= open_close + 1) {
    const std::size_t open_end = open_close + 1;
    marked.reserve(html.size() + kStartMarker.size() + kEndMarker.size());
    append(marked, html.first(open_end));
    append(marked, kStartMarker);
    append(marked, html.subspan(open_end, close - open_end));
    append(marked, kEndMarker);
    append(marked, html.subspan(close));
    fragment_start = open_end + kStartMarker.size();
    fragment_end = close + kStartMarker.size();
  } else {
    marked.reserve(html.size() + 64);
    append(marked, kWrapOpen);
    append(marked, kStartMarker);
    append(marked, html);
    append(marked, kEndMarker);
    append(marked, kWrapClose);
    fragment_start = kWrapOpen.size() + kStartMarker.size();
    fragment_end = fragment_start + html.size();
  }

  const std::string header = "Version:0.9\r\n" + offset_line("StartHTML:", kCfHtmlHeaderSize) +
                             offset_line("EndHTML:", kCfHtmlHeaderSize + marked.size()) +
                             offset_line("StartFragment:", kCfHtmlHeaderSize + fragment_start) +
                             offset_line("EndFragment:", kCfHtmlHeaderSize + fragment_end);
  Bytes entry(header.begin(), header.end());
  entry.insert(entry.end(), marked.begin(), marked.end());
  return entry;
}

std::optional<std::int64_t> cf_html_header_value(std::string_view header, std::string_view key) {
  while (!header.empty()) {
    const std::size_t newline = header.find('\n');
    std::string_view line = header.substr(0, newline);
    header = newline == std::string_view::npos ? std::string_view{} : header.substr(newline + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '<') return std::nullopt;
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      if (const auto value = parse_i64(trim(line.substr(key.size() + 1)))) return value;
    }
  }
  return std::nullopt;
}

std::optional<Bytes> cf_html_to_html(std::span<const std::uint8_t> entry) {
  // Only ASCII keys, digits and line breaks matter to the lookup, and no
  // invalid UTF-8 sequence can hide an ASCII byte, so the raw bytes serve.
  const std::string_view header = as_text(entry.first(std::min(entry.size(), kCfHtmlHeaderSearch)));
  auto start = cf_html_header_value(header, "StartHTML");
  auto end = cf_html_header_value(header, "EndHTML");
  if (!start || !end || *start < 0 || *end < 0) {
    start = cf_html_header_value(header, "StartFragment");
    end = cf_html_header_value(header, "EndFragment");
    if (!start || !end) return std::nullopt;
  }
  if (*start < 0 || *end < *start || static_cast<std::uint64_t>(*end) > entry.size()) return std::nullopt;
  const auto from = static_cast<std::size_t>(*start);
  const auto to = static_cast<std::size_t>(*end);
  return Bytes(entry.begin() + static_cast<std::ptrdiff_t>(from), entry.begin() + static_cast<std::ptrdiff_t>(to));
}

}  // namespace pavrel::win
