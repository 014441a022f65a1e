// An initiator that has sent its first message, fed arbitrary bytes as the
// responder's answer, in pieces whose sizes come from the input too. The
// initiator reads the second message, where the responder's static key and
// its first encrypted payload arrive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pavrel/core/channel/noise_handshake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::array<std::uint8_t, 32> secret{};
  secret[0] = 9;
  auto started = pavrel::NoiseHandshake::create(pavrel::NoiseRole::Initiator, secret);
  if (!started) return 0;
  std::span<const std::uint8_t> input(data, size);
  while (!input.empty()) {
    const std::size_t piece = std::min<std::size_t>(input.size(), 1 + input[0] % 97);
    auto step = started->handshake.receive(input.first(piece));
    input = input.subspan(piece);
    if (!step) break;
  }
  return 0;
}
