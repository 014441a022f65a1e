#include "pavrel/proto/clipboard_records.hpp"

#include <gtest/gtest.h>

#include <string>

namespace pavrel::clipboard_records_test {
namespace {

std::optional<std::string> text(std::size_t n) { return std::string(n, 'x'); }
std::optional<Bytes> bytes(std::size_t n) { return Bytes(n, 0x5A); }

struct Sizes {
  std::optional<std::size_t> text, rtf, html, png;
};

Sizes sizes_of(const std::optional<ClipboardPayload>& p) {
  if (!p) return {};
  auto size = [](const auto& part) -> std::optional<std::size_t> {
    if (!part) return std::nullopt;
    return part->size();
  };
  return {size(p->text), size(p->rtf), size(p->html), size(p->png)};
}

TEST(ClipboardPayload, SanitizeKeepsEachPartWithinItsRange) {
  struct Case {
    const char* what;
    ClipboardPayload payload;
    bool kept;
    Sizes after;
  };
  const Case cases[] = {
      {"text at its limit", {text(1'000'000), {}, {}, {}}, true, {1'000'000, {}, {}, {}}},
      {"text over its limit", {text(1'000'001), {}, {}, {}}, false, {}},
      {"rtf at its limit", {{}, bytes(4'000'000), {}, {}}, true, {{}, 4'000'000, {}, {}}},
      {"rtf over its limit", {{}, bytes(4'000'001), {}, {}}, false, {}},
      {"html at its limit", {{}, {}, bytes(4'000'000), {}}, true, {{}, {}, 4'000'000, {}}},
      {"html over its limit", {{}, {}, bytes(4'000'001), {}}, false, {}},
      {"png at its limit", {{}, {}, {}, bytes(10'000'000)}, true, {{}, {}, {}, 10'000'000}},
      {"png over its limit", {{}, {}, {}, bytes(10'000'001)}, false, {}},
      {"one byte each", {text(1), bytes(1), bytes(1), bytes(1)}, true, {1, 1, 1, 1}},
      {"empty parts", {text(0), bytes(0), {}, {}}, false, {}},
      {"no parts", {}, false, {}},
      {"a dropped part keeps the others", {text(2'000'000), {}, {}, bytes(10)}, true, {{}, {}, {}, 10}},
  };
  for (const auto& c : cases) {
    const auto result = sanitize_clipboard_payload(c.payload);
    EXPECT_EQ(result.has_value(), c.kept) << c.what;
    const Sizes got = sizes_of(result);
    EXPECT_EQ(got.text, c.after.text) << c.what;
    EXPECT_EQ(got.rtf, c.after.rtf) << c.what;
    EXPECT_EQ(got.html, c.after.html) << c.what;
    EXPECT_EQ(got.png, c.after.png) << c.what;
  }
}

TEST(ClipboardPayload, TextIsMeasuredInUtf8Bytes) {
  std::string wide;
  for (int i = 0; i < 400'000; ++i) wide += "\xE2\x82\xAC";  // three bytes each
  EXPECT_FALSE(sanitize_clipboard_payload(ClipboardPayload{wide, {}, {}, {}}).has_value());
}

}  // namespace
}  // namespace pavrel::clipboard_records_test
