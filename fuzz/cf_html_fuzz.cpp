// Arbitrary bytes both as an "HTML Format" entry read from the clipboard and
// as HTML from another computer written to it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pavrel/windows/cf_html.hpp"

namespace {
std::string_view text(const pavrel::Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pavrel::win;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // What is read lies within the entry.
  if (const auto html = cf_html_to_html({data, size})) {
    if (html->size() > size || input.find(text(*html)) == std::string_view::npos) std::abort();
  }

  // Written then read back, the entry gives the marked-up HTML, and its
  // fragment offsets lie inside it, around the input or its body.
  const pavrel::Bytes entry = html_to_cf_html({data, size});
  const std::string_view written = text(entry);
  const std::string_view header = written.substr(0, kCfHtmlHeaderSize);
  const auto start = cf_html_header_value(header, "StartFragment");
  const auto end = cf_html_header_value(header, "EndFragment");
  const auto end_html = cf_html_header_value(header, "EndHTML");
  if (!start || !end || !end_html || *end_html != static_cast<std::int64_t>(entry.size())) std::abort();
  if (*start < static_cast<std::int64_t>(kCfHtmlHeaderSize) || *end < *start || *end > *end_html) std::abort();
  if (input.find(written.substr(*start, *end - *start)) == std::string_view::npos) std::abort();
  const auto back = cf_html_to_html(entry);
  if (!back || text(*back) != written.substr(kCfHtmlHeaderSize)) std::abort();
  return 0;
}
