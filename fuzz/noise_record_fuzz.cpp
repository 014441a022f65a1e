// Arbitrary bytes as a connection's ciphertext: records are taken off the
// buffer and opened until one fails or the bytes run out.

#include <cstddef>
#include <cstdint>

#include "pavrel/core/channel/noise_transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pavrel::noise::SecretKey key;
  key.data()[0] = 3;
  pavrel::NoiseTransport transport{pavrel::noise::CipherState(key), pavrel::noise::CipherState(key)};
  // Half the time start with a record that really decrypts, so the fuzzer
  // also reaches the records behind it.
  pavrel::Bytes buffer;
  if (size > 0 && data[0] % 2 == 0) {
    auto sealed = transport.seal(std::span<const std::uint8_t>(data, std::min<std::size_t>(size, 100)));
    if (sealed) buffer = *sealed;
  }
  buffer.insert(buffer.end(), data, data + size);
  for (;;) {
    auto record = pavrel::take_record(buffer);
    if (!record || !*record) break;
    if (!transport.open_record(**record)) break;
  }
  return 0;
}
