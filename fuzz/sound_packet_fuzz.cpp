// Arbitrary sound payloads: parsing fails only below the header size, and
// what parses serializes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pavrel/proto/media_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto packet = pavrel::SoundPacket::parse(std::span<const std::uint8_t>(data, size));
  if ((size < pavrel::kSoundHeaderSize) == packet.has_value()) std::abort();
  if (packet && packet->serialize() != pavrel::Bytes(data, data + size)) std::abort();
  return 0;
}
