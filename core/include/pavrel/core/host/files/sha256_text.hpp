#pragma once
// Files are checked by their SHA-256 written as 64 lower-case hexadecimal
// digits, on both ends of a transfer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "pavrel/core/sha256.hpp"

namespace pavrel {

// Finishes the hash and gives its digest as text; the hash starts again.
std::string finish_sha256_text(Sha256& hash);

// The digest of bytes held whole.
std::string sha256_text(std::span<const std::uint8_t> bytes);
std::string sha256_text(std::string_view bytes);

}  // namespace pavrel
