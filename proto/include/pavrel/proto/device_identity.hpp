#pragma once
// This computer's identity: one 32-byte secret seed, and the Ed25519 signing
// key and X25519 Noise key derived from it. Only the seed is ever stored; the
// public halves name the computer on the account log.

#include <array>
#include <cstdint>
#include <span>

namespace pavrel {

class DeviceIdentity {
 public:
  using Key = std::array<std::uint8_t, 32>;
  using Signature = std::array<std::uint8_t, 64>;

  // A new identity from the system's cryptographic random source.
  static DeviceIdentity generate();
  // The identity that belongs to a seed; the same on every computer.
  static DeviceIdentity from_seed(const Key& seed);

  DeviceIdentity(const DeviceIdentity&) = default;
  DeviceIdentity& operator=(const DeviceIdentity&) = default;
  // The secrets are wiped when an identity (or a copy of it) is dropped.
  ~DeviceIdentity();

  // The secret seed, for storing it.
  [[nodiscard]] const Key& seed() const { return seed_; }
  // The Ed25519 public key: this computer's sign key.
  [[nodiscard]] const Key& sign_key() const { return sign_public_; }
  // Plain Ed25519 over the message with this computer's signing key.
  [[nodiscard]] Signature sign(std::span<const std::uint8_t> message) const;
  // The X25519 private key exactly as derived (X25519 clamps it when used);
  // the static key of every Noise handshake.
  [[nodiscard]] const Key& noise_secret() const { return noise_secret_; }
  // The X25519 public key of noise_secret: the Noise key on the log and in
  // the handshake.
  [[nodiscard]] const Key& noise_public_key() const { return noise_public_; }

 private:
  DeviceIdentity() = default;

  Key seed_{};
  std::array<std::uint8_t, 64> sign_secret_{};  // libsodium's form: private key then public key
  Key sign_public_{};
  Key noise_secret_{};
  Key noise_public_{};
};

}  // namespace pavrel
