// Arbitrary bytes as handshake input, in pieces whose sizes come from the
// input too, to both roles: the responder reads the first and third
// messages, the initiator (after sending its first) the second, where the
// responder's static key and first encrypted payload arrive.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pavrel/core/channel/noise_handshake.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const auto role : {pavrel::NoiseRole::Responder, pavrel::NoiseRole::Initiator}) {
    std::array<std::uint8_t, 32> secret{};
    secret[0] = 7;
    auto started = pavrel::NoiseHandshake::create(role, secret);
    if (!started) return 0;
    std::span<const std::uint8_t> input(data, size);
    while (!input.empty()) {
      const std::size_t piece = std::min<std::size_t>(input.size(), 1 + input[0] % 97);
      auto step = started->handshake.receive(input.first(piece));
      input = input.subspan(piece);
      if (!step) break;
    }
  }
  return 0;
}
