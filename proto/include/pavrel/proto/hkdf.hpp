#pragma once
// HMAC-SHA-256 and HKDF-SHA-256 (RFC 5869) on libsodium's HMAC; libsodium
// 1.0.18 has no HKDF of its own.

#include <cstdint>
#include <span>
#include <vector>

#include <array>

namespace pavrel {

std::array<std::uint8_t, 32> hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Extract then expand. An empty salt stands for 32 zero bytes. The length is
// at most 255 * 32 bytes. The pseudo-random key is wiped before returning.
std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                                      std::span<const std::uint8_t> info, std::size_t length);

}  // namespace pavrel
