// Reads a text from the relay as the waiting connection and a pair
// connection would: as a pairing notice, a pong and a "go". Nothing may
// crash; a pair text that is read is 40 hexadecimal digits and stands in the
// text as it came.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pavrel/core/relay/pairing_notice.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto pair = pavrel::read_pairing_notice(text)) {
    const bool hex = std::all_of(pair->begin(), pair->end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    if (pair->size() != 40 || !hex || text.find(*pair) == std::string_view::npos) {
      std::abort();
    }
  }
  if (pavrel::is_relay_pong(text) && text != "pong") {
    std::abort();
  }
  if (pavrel::says_go(text) && text.find("\"go\"") == std::string_view::npos) {
    std::abort();
  }
  return 0;
}
