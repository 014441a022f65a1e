// Arbitrary bytes as a PNG from another computer, with a small pixel limit:
// a bitmap that comes out holds exactly its header's pixels, within it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pavrel/windows/clipboard_image.hpp"

namespace {
constexpr std::uint64_t kMaxPixels = 1'000'000;
std::uint32_t read_u32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto dib = pavrel::win::png_to_dib({data, size}, kMaxPixels);
  if (!dib) return 0;
  if (dib->size() < 40 || read_u32(dib->data()) != 40) std::abort();
  const std::uint64_t pixels = std::uint64_t{read_u32(dib->data() + 4)} * read_u32(dib->data() + 8);
  if (pixels == 0 || pixels > kMaxPixels || dib->size() != 40 + pixels * 4) std::abort();
  if (read_u32(dib->data() + 20) != pixels * 4) std::abort();
  return 0;
}
