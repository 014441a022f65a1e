#pragma once
// The fixed ASCII labels that this program mixes into hashes, key
// derivations, signatures and the Noise prologue. Every computer must use
// byte-for-byte the same texts, so each length is pinned at compile time:
//
//   inline constexpr std::string_view kExample = "pavrel example v1";
//   static_assert(kExample.size() == 17);

#include <string_view>

namespace pavrel::labels {

// Device identity: the two derivations from the one stored seed.
inline constexpr std::string_view kDeviceSignKey = "pavrel device sign v1";
static_assert(kDeviceSignKey.size() == 21);
inline constexpr std::string_view kDeviceNoiseKey = "pavrel device noise v1";
static_assert(kDeviceNoiseKey.size() == 22);
// Account log: what an entry's signature covers, and an account's public tag.
inline constexpr std::string_view kEntrySigning = "pavrel log sign v1";
static_assert(kEntrySigning.size() == 18);
inline constexpr std::string_view kAccountTag = "pavrel account id v1";
static_assert(kAccountTag.size() == 20);
// The prologue of every Noise handshake between two computers.
inline constexpr std::string_view kNoisePrologue = "pavrel peer v1";
static_assert(kNoisePrologue.size() == 14);
// The extra entropy of every value in the protected store on Windows: lower-
// case words only, and part of the file format, so it never changes.
inline constexpr std::string_view kStoreEntropy = "pavrel device secrets";
static_assert(kStoreEntropy.size() == 21);

// What a device signs, with the digest of its session token, to register
// for that session with the account service.
inline constexpr std::string_view kSessionProof = "pavrel session proof v1";
static_assert(kSessionProof.size() == 23);

// Joining the account: what a member commits to, and the code that the user
// compares on the newcomer's screen and the member's.
inline constexpr std::string_view kJoinCommitment = "pavrel joincommit v1";
static_assert(kJoinCommitment.size() == 20);
inline constexpr std::string_view kJoinCode = "pavrel joincode v1";
static_assert(kJoinCode.size() == 18);

}  // namespace pavrel::labels
