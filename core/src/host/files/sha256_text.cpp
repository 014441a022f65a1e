#include "pavrel/core/host/files/sha256_text.hpp"

#include <cstdint>

namespace pavrel {

std::string finish_sha256_text(Sha256& hash) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const Sha256::Digest digest = hash.finish();
  std::string text(Sha256::kSize * 2, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0xf];
  }
  return text;
}

std::string sha256_text(std::span<const std::uint8_t> bytes) {
  Sha256 hash;
  hash.update(bytes);
  return finish_sha256_text(hash);
}

std::string sha256_text(std::string_view bytes) {
  return sha256_text(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace pavrel
