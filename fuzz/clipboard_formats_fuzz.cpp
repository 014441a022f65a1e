// Arbitrary bytes cut into the six formats one opening of the clipboard
// reads: the payload made of them is never empty, and text read is text
// sent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "pavrel/windows/clipboard_formats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pavrel::win;
  if (size == 0) return 0;
  // First byte: which formats are present; then each present one as a
  // 2-byte length and its bytes (cut short at the end of the input).
  const std::uint8_t present = data[0];
  std::size_t at = 1;
  const auto next = [&](int bit) -> std::optional<pavrel::Bytes> {
    if ((present & (1u << bit)) == 0) return std::nullopt;
    std::size_t length = 0;
    if (at + 2 <= size) length = data[at] | (data[at + 1] << 8);
    at = at + 2 <= size ? at + 2 : size;
    if (length > size - at) length = size - at;
    pavrel::Bytes bytes(data + at, data + at + length);
    at += length;
    return bytes;
  };
  ClipboardFormats formats;
  formats.png = next(0);
  formats.dibv5 = next(1);
  formats.dib = next(2);
  formats.unicode_text = next(3);
  formats.html_format = next(4);
  formats.rtf = next(5);

  const auto payload = clipboard_payload_from_formats(formats);
  if (payload && !payload->text && !payload->html && !payload->rtf && !payload->png) std::abort();
  if ((formats.unicode_text || formats.rtf || formats.png) && !payload) std::abort();
  if (payload && formats.png && payload->png != formats.png) std::abort();
  return 0;
}
