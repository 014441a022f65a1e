#pragma once
// The proof that a device registering for a session holds its signing key:
// an Ed25519 signature over a fixed label and the SHA-256 of the session
// token, so that a proof made for one session cannot be replayed in another.

#include <array>
#include <cstdint>
#include <string_view>

#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace pavrel {

// The 55 signed bytes: the label, then SHA-256 of the token's bytes.
std::array<std::uint8_t, 55> registration_message(std::string_view session_token);

Signature64 registration_proof(const DeviceIdentity& identity, std::string_view session_token);

}  // namespace pavrel
