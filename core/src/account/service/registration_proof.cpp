#include "pavrel/core/account/service/registration_proof.hpp"

#include <sodium.h>

#include <algorithm>

#include "pavrel/proto/labels.hpp"

namespace pavrel {

std::array<std::uint8_t, 55> registration_message(std::string_view session_token) {
  static_assert(labels::kSessionProof.size() + crypto_hash_sha256_BYTES == 55);
  std::array<std::uint8_t, 55> message{};
  std::copy(labels::kSessionProof.begin(), labels::kSessionProof.end(), message.begin());
  crypto_hash_sha256(message.data() + labels::kSessionProof.size(),
                     reinterpret_cast<const unsigned char*>(session_token.data()), session_token.size());
  return message;
}

Signature64 registration_proof(const DeviceIdentity& identity, std::string_view session_token) {
  const auto message = registration_message(session_token);
  return identity.sign(message);
}

}  // namespace pavrel
