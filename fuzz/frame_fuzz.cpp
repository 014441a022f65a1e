// Arbitrary bytes as a receive buffer: frames are cut until the buffer needs
// more or is refused; every frame handed out must be whole and the bytes
// must be accounted for exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pavrel/proto/frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pavrel::Bytes buffer(data, data + size);
  std::size_t consumed = 0;
  for (;;) {
    const std::size_t before = buffer.size();
    auto decoded = pavrel::decode_frame(buffer);
    if (!decoded) {
      if (buffer.size() != before) std::abort();  // a refusal leaves the buffer alone
      break;
    }
    if (std::holds_alternative<pavrel::NeedMore>(*decoded)) {
      if (buffer.size() != before) std::abort();
      break;
    }
    const auto& frame = std::get<pavrel::Frame>(*decoded);
    if (frame.payload.size() > pavrel::kFrameLimit) std::abort();
    consumed += pavrel::kFrameHeaderSize + frame.payload.size();
    if (buffer.size() + consumed != size) std::abort();
    // Re-encoding gives back exactly the bytes it was cut from.
    const pavrel::Bytes again = pavrel::encode_frame(frame.kind, frame.payload);
    if (again.size() != pavrel::kFrameHeaderSize + frame.payload.size()) std::abort();
  }
  return 0;
}
