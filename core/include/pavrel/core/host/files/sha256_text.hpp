#pragma once
// Files are checked by their SHA-256 written as 64 lower-case hexadecimal
// digits, on both ends of a transfer.

#include <sodium.h>

#include <string>

namespace pavrel {

// Finishes the hash and gives its digest as text; the state must be
// initialised again before it is used once more.
std::string finish_sha256_text(crypto_hash_sha256_state& hash);

}  // namespace pavrel
