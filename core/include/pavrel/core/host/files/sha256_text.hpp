#pragma once
// Files are checked by their SHA-256 written as 64 lower-case hexadecimal
// digits, on both ends of a transfer.

#include <sodium.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pavrel {

// Finishes the hash and gives its digest as text; the state must be
// initialised again before it is used once more.
std::string finish_sha256_text(crypto_hash_sha256_state& hash);

// The digest of bytes held whole.
std::string sha256_text(std::span<const std::uint8_t> bytes);
std::string sha256_text(std::string_view bytes);

}  // namespace pavrel
