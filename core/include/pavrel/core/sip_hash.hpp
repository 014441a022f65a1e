#pragma once
// SipHash-1-3 (one compression round, three finalisation rounds), 64-bit
// result: a fast keyed hash for telling pictures apart inside the process.
// Not for anything an attacker chooses to collide with a purpose.

#include <cstdint>
#include <span>

namespace pavrel {

// SipHash-c-d with the key as two little-endian words.
std::uint64_t sip_hash(int compression_rounds, int final_rounds, std::uint64_t k0, std::uint64_t k1,
                       std::span<const std::uint8_t> data);

// The hash of a picture: zero keys, fed the byte count as a 64-bit
// little-endian number and then the bytes.
std::uint64_t picture_hash(std::span<const std::uint8_t> bytes);

}  // namespace pavrel
