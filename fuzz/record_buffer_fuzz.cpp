// Arbitrary bytes fed to a record buffer in reads of arbitrary sizes, against
// take_record on the same bytes held whole: the same records must come out,
// in the same order, with the same failure at the same place.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/core/channel/record_buffer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the read sizes; the rest is the wire.
  const std::size_t step = 1 + (std::size_t{data[0]} << 8 | data[1]) * 3;
  const std::span<const std::uint8_t> wire(data + 2, size - 2);
  pavrel::Bytes whole(wire.begin(), wire.end());
  pavrel::RecordBuffer buffer;
  std::size_t sent = 0;
  for (;;) {
    auto expected = pavrel::take_record(whole);
    auto front = buffer.front();
    while (front && !*front && sent < wire.size()) {
      auto space = buffer.free_space();
      const std::size_t count = std::min({step, space.size(), wire.size() - sent});
      std::memcpy(space.data(), wire.data() + sent, count);
      buffer.filled(count);
      sent += count;
      front = buffer.front();
    }
    if (expected.has_value() != front.has_value()) std::abort();
    if (!expected) return 0;
    if (expected->has_value() != front->has_value()) std::abort();
    if (!*expected) return 0;
    if (!std::equal((*expected)->begin(), (*expected)->end(), (*front)->begin(), (*front)->end())) std::abort();
    buffer.pop_front();
    if (buffer.capacity() > pavrel::kRecordBufferSize) std::abort();
  }
}
