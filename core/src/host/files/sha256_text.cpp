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

std::string sha256_text(std::span<const std::uint8_t> bytes) {
  crypto_hash_sha256_state hash;
  crypto_hash_sha256_init(&hash);
  crypto_hash_sha256_update(&hash, bytes.data(), bytes.size());
  return finish_sha256_text(hash);
}

std::string sha256_text(std::string_view bytes) {
  return sha256_text(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace pavrel
