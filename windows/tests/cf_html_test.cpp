#include "pavrel/windows/cf_html.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pavrel::win::cf_html_test {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::int64_t header_number(const std::string& entry, std::string_view key) {
  return cf_html_header_value(std::string_view(entry).substr(0, kCfHtmlHeaderSize), key).value_or(-999);
}

TEST(HtmlToCfHtml, WrapsMarkupWithoutABody) {
  const std::string entry = text_of(html_to_cf_html(bytes_of("<b>x</b>")));
  EXPECT_EQ(entry,
            "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:0000000177\r\nStartFragment:0000000137\r\n"
            "EndFragment:0000000145\r\n<html><body><!--StartFragment--><b>x</b><!--EndFragment--></body></html>");
  EXPECT_EQ(entry.size(), 177u);
}

TEST(HtmlToCfHtml, MarksTheBodyAndKeepsTheDocumentsCase) {
  const std::string html = "<HTML><BODY class=\"Page\">Hello <I>there</I></BODY></HTML>";
  const std::string entry = text_of(html_to_cf_html(bytes_of(html)));
  const std::string marked = entry.substr(kCfHtmlHeaderSize);
  EXPECT_EQ(marked,
            "<HTML><BODY class=\"Page\"><!--StartFragment-->Hello <I>there</I><!--EndFragment--></BODY></HTML>");
  EXPECT_EQ(header_number(entry, "StartHTML"), 105);
  EXPECT_EQ(header_number(entry, "EndHTML"), static_cast<std::int64_t>(entry.size()));
  const auto start = static_cast<std::size_t>(header_number(entry, "StartFragment"));
  const auto end = static_cast<std::size_t>(header_number(entry, "EndFragment"));
  EXPECT_EQ(entry.substr(start, end - start), "Hello <I>there</I>");
  EXPECT_EQ(entry.substr(start - 20, 20), "<!--StartFragment-->");
  EXPECT_EQ(entry.substr(end, 18), "<!--EndFragment-->");
}

TEST(HtmlToCfHtml, FragmentIsTheWholeInputWhenTheBodyTagsCannotBeUsed) {
  const struct {
    const char* name;
    std::string html;
    std::string fragment;
  } cases[] = {
      {"closing tag before the opening one", "</body>a<body>b", "</body>a<body>b"},
      {"opening tag never closed by >", "<body a</body>", "<body a</body>"},
      {"no closing tag", "<body>x", "<body>x"},
      {"empty", "", ""},
      {"closing tag inside the opening one", "<body </body>>", "<body </body>>"},
      {"the last closing tag ends the fragment", "<body>a</body>b</BODY>", "a</body>b"},
      {"UTF-8 kept byte for byte", "<p>\xC3\xA9\xE7\xA7\x8B\xF0\x9F\x98\x80 \xFF\xFE</p>",
       "<p>\xC3\xA9\xE7\xA7\x8B\xF0\x9F\x98\x80 \xFF\xFE</p>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string entry = text_of(html_to_cf_html(bytes_of(c.html)));
    const auto start = static_cast<std::size_t>(header_number(entry, "StartFragment"));
    const auto end = static_cast<std::size_t>(header_number(entry, "EndFragment"));
    ASSERT_LE(end, entry.size());
    ASSERT_LE(start, end);
    EXPECT_EQ(entry.substr(start, end - start), c.fragment);
    // Reading the entry back gives the marked-up document.
    const auto back = cf_html_to_html(bytes_of(entry));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(text_of(*back), entry.substr(kCfHtmlHeaderSize));
  }
}

TEST(CfHtmlHeaderValue, ReadsTheFirstValueThatParses) {
  const struct {
    const char* header;
    const char* key;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"StartHTML:  000105 \r\n", "StartHTML", 105},
      {"StartHTML:abc\r\nStartHTML:7\r\n", "StartHTML", 7},
      {"Version:0.9\nStartHTML:12\nEndHTML:40\n", "EndHTML", 40},
      {"\r\nStartHTML:5", "StartHTML", 5},
      {"StartHTML:+105", "StartHTML", 105},
      {"StartHTML:-5", "StartHTML", -5},
      {"StartHTML:9223372036854775807", "StartHTML", INT64_MAX},
      {"StartHTML:-9223372036854775808", "StartHTML", INT64_MIN},
      {"StartHTML:9223372036854775808", "StartHTML", std::nullopt},
      {"StartHTML:99999999999999999999\r\nStartHTML:3", "StartHTML", 3},
      {"starthtml:5", "StartHTML", std::nullopt},
      {"StartHTMLX:5", "StartHTML", std::nullopt},
      {"StartHTML :5", "StartHTML", std::nullopt},
      {"StartHTML:1 2", "StartHTML", std::nullopt},
      {"StartHTML:", "StartHTML", std::nullopt},
      {"StartHTML:+", "StartHTML", std::nullopt},
      {"StartHTML:0x10", "StartHTML", std::nullopt},
      {"<html>\r\nStartHTML:5", "StartHTML", std::nullopt},
      {"StartHTML:x\r\n<p>\r\nStartHTML:5", "StartHTML", std::nullopt},
      {"EndHTML:5\r\r\n", "EndHTML", 5},  // a second \r is white space after the value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(cf_html_header_value(c.header, c.key), c.expected);
  }
}

// A header whose four values are written as given, then the body.
std::string entry_of(const std::string& start_html, const std::string& end_html, const std::string& start_fragment,
                     const std::string& end_fragment, const std::string& body, const std::string& eol = "\r\n") {
  return "Version:0.9" + eol + "StartHTML:" + start_html + eol + "EndHTML:" + end_html + eol +
         "StartFragment:" + start_fragment + eol + "EndFragment:" + end_fragment + eol + body;
}

std::string ten(std::int64_t v) {
  char out[32];
  std::snprintf(out, sizeof out, "%010lld", static_cast<long long>(v));
  return out;
}

TEST(CfHtmlToHtml, UsesOffsetsOnlyWhenTheyPointInside) {
  // With ten-character values the header is 105 bytes long.
  const std::string body = "<html><body><!--StartFragment-->x\xC3\xA9y\xFF<!--EndFragment--></body></html>";
  const std::int64_t end = 105 + static_cast<std::int64_t>(body.size());
  const std::int64_t frag_start = 105 + 32;
  const std::int64_t frag_end = frag_start + 5;
  const std::string fragment = "x\xC3\xA9y\xFF";
  const std::string padded_key(1100, 'a');

  const struct {
    const char* name;
    std::string entry;
    std::optional<std::string> expected;
  } cases[] = {
      {"whole document", entry_of(ten(105), ten(end), ten(frag_start), ten(frag_end), body), body},
      {"lines ending in \\n alone", entry_of(ten(100), ten(end - 5), ten(frag_start - 5), ten(frag_end - 5), body, "\n"),
       body},
      {"StartHTML -1 falls back to the fragment",
       entry_of("-000000001", ten(end), ten(frag_start), ten(frag_end), body), fragment},
      {"EndHTML -1 falls back to the fragment", entry_of(ten(105), "-000000001", ten(frag_start), ten(frag_end), body),
       fragment},
      {"EndHTML 2^63 does not parse: the fragment",
       entry_of(ten(105), "9223372036854775808", ten(frag_start + 9), ten(frag_end + 9), body), fragment},
      {"StartHTML +105", entry_of("+000000105", ten(end), ten(frag_start), ten(frag_end), body), body},
      {"EndHTML past the end", entry_of(ten(105), ten(end + 1), ten(frag_start), ten(frag_end), body), std::nullopt},
      {"end before start", entry_of(ten(110), ten(108), ten(frag_start), ten(frag_end), body), std::nullopt},
      {"empty range", entry_of(ten(110), ten(110), ten(frag_start), ten(frag_end), body), ""},
      {"fragment negative", entry_of("-000000001", ten(end), "-000000005", ten(frag_end), body), std::nullopt},
      {"fragment past the end", entry_of("-000000001", ten(end), ten(frag_start), ten(end + 1), body), std::nullopt},
      {"no usable key at all", "Version:0.9\r\n" + body, std::nullopt},
      {"a line starting < ends the header",
       "Version:0.9\r\n<!-- -->\r\nStartHTML:0000000000\r\nEndHTML:0000000005\r\n", std::nullopt},
      {"keys after byte 1024 are not seen",
       "Version:0.9\r\nPad:" + padded_key + "\r\nStartHTML:0000000000\r\nEndHTML:0000000005\r\n", std::nullopt},
      {"invalid UTF-8 in the header", "Version:\xFF\xFE\r\nStartHTML:0000000000\r\nEndHTML:0000000007\r\n",
       "Version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = cf_html_to_html(bytes_of(c.entry));
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(text_of(*got), *c.expected);
    }
  }
}

}  // namespace
}  // namespace pavrel::win::cf_html_test
