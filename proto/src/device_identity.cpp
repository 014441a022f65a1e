#include "pavrel/proto/device_identity.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pavrel/proto/hkdf.hpp"
#include "pavrel/proto/labels.hpp"

namespace pavrel {
namespace {

void sodium_ready() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("the system's random source\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

std::span<const std::uint8_t> label_bytes(std::string_view label) {
  return {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()};
}

// HKDF-SHA-256 with no salt, 32 bytes out; the intermediate buffer is wiped.
DeviceIdentity::Key derive(const DeviceIdentity::Key& seed, std::string_view label) {
  std::vector<std::uint8_t> out = hkdf_sha256({}, seed, label_bytes(label), 32);
  DeviceIdentity::Key key{};
  std::copy(out.begin(), out.end(), key.begin());
  sodium_memzero(out.data(), out.size());
  return key;
}

}  // namespace

DeviceIdentity DeviceIdentity::generate() {
  sodium_ready();
  // A Noise key generator's private half is 32 bytes from the system's random
  // source; libsodium ends the program itself when that source fails.
  Key seed{};
  randombytes_buf(seed.data(), seed.size());
  DeviceIdentity identity = from_seed(seed);
  sodium_memzero(seed.data(), seed.size());
  return identity;
}

DeviceIdentity DeviceIdentity::from_seed(const Key& seed) {
  sodium_ready();
  DeviceIdentity identity;
  identity.seed_ = seed;

  Key signing = derive(seed, labels::kDeviceSignKey);
  // libsodium's "seed" is RFC 8032's private key.
  crypto_sign_ed25519_seed_keypair(identity.sign_public_.data(), identity.sign_secret_.data(), signing.data());
  sodium_memzero(signing.data(), signing.size());

  identity.noise_secret_ = derive(seed, labels::kDeviceNoiseKey);
  Key scratch = identity.noise_secret_;
  crypto_scalarmult_curve25519_base(identity.noise_public_.data(), scratch.data());
  sodium_memzero(scratch.data(), scratch.size());
  return identity;
}

DeviceIdentity::~DeviceIdentity() {
  sodium_memzero(seed_.data(), seed_.size());
  sodium_memzero(sign_secret_.data(), sign_secret_.size());
  sodium_memzero(noise_secret_.data(), noise_secret_.size());
}

DeviceIdentity::Signature DeviceIdentity::sign(std::span<const std::uint8_t> message) const {
  Signature signature{};
  crypto_sign_ed25519_detached(signature.data(), nullptr, message.data(), message.size(), sign_secret_.data());
  return signature;
}

}  // namespace pavrel
