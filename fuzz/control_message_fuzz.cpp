// Whatever a peer sends decodes to a message or to a fault description; and
// whatever decodes encodes to a text that decodes to the same message again.
// A non-finite number is written as null, which no receiver reads, so a
// message holding one is expected not to decode a second time.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "pavrel/proto/control_message.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
  (void)what;
  std::abort();
}

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = pavrel::decode_control_message(std::span(data, size));
  if (!first) {
    const auto* malformed = first.error().get_if<pavrel::ConnectionError::Malformed>();
    if (malformed == nullptr) fail("a decoding fault other than Malformed");
    if (!valid_utf8(malformed->what)) fail("a fault description that is not UTF-8");
    return 0;
  }
  const pavrel::Bytes text = pavrel::encode_control_message(*first);
  auto second = pavrel::decode_control_message(text);
  if (!second) {
    const std::string_view written(reinterpret_cast<const char*>(text.data()), text.size());
    if (written.find("null") == std::string_view::npos) fail("an encoded message that does not decode");
    return 0;
  }
  if (!(*second == *first)) fail("a message that changed on its way back");
  if (pavrel::encode_control_message(*second) != text) fail("a second encoding that differs");
  return 0;
}
