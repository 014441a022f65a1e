#include "pavrel/proto/hkdf.hpp"

#include <sodium.h>

#include <algorithm>

#include "pavrel/base/require.hpp"

namespace pavrel {

std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  if (!message.empty()) crypto_auth_hmacsha256_update(&state, message.data(), message.size());
  std::array<std::uint8_t, 32> out{};
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                                      std::span<const std::uint8_t> info, std::size_t length) {
  // Past 255 blocks the one-byte counter would wrap and repeat output.
  require(length <= 255 * 32, "an HKDF output of at most 255 blocks");
  const std::array<std::uint8_t, 32> zero_salt{};
  std::array<std::uint8_t, 32> prk = hmac_sha256(salt.empty() ? std::span<const std::uint8_t>(zero_salt) : salt, ikm);

  std::vector<std::uint8_t> out;
  out.reserve(length);
  std::vector<std::uint8_t> block;  // T(i-1) || info || i
  std::array<std::uint8_t, 32> t{};
  for (std::uint8_t i = 1; out.size() < length; ++i) {
    block.clear();
    if (i > 1) block.insert(block.end(), t.begin(), t.end());
    block.insert(block.end(), info.begin(), info.end());
    block.push_back(i);
    t = hmac_sha256(prk, block);
    const std::size_t take = std::min<std::size_t>(t.size(), length - out.size());
    out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(take));
  }
  sodium_memzero(prk.data(), prk.size());
  sodium_memzero(t.data(), t.size());
  if (!block.empty()) sodium_memzero(block.data(), block.size());
  return out;
}

}  // namespace pavrel
