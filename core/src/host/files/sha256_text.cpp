#include "pavrel/core/host/files/sha256_text.hpp"

#include <cstdint>

namespace pavrel {

std::string finish_sha256_text(crypto_hash_sha256_state& hash) {
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&hash, digest);
  char text[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(text, sizeof text, digest, sizeof digest);
  return std::string(text, crypto_hash_sha256_BYTES * 2);
}

}  // namespace pavrel
