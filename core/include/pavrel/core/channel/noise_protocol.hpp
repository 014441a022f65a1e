#pragma once
// The Noise protocol Noise_XX_25519_ChaChaPoly_SHA256 on libsodium: cipher
// state, symmetric state and the XX handshake state. No packaged
// implementation exists for this build, so it is written here and checked
// byte for byte against the published test vectors. Failures are returned as
// a short description; the channel puts "Noise: " in front of it.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/core/chacha20_poly1305.hpp"

namespace pavrel::noise {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kMaxMessage = 65'535;

using PublicKey = std::array<std::uint8_t, kKeySize>;

template <class T>
using Result = std::expected<T, std::string>;

// 32 secret bytes that are wiped whenever they are dropped or overwritten.
class SecretKey {
 public:
  SecretKey() = default;
  explicit SecretKey(std::span<const std::uint8_t, kKeySize> bytes);
  SecretKey(const SecretKey& other);
  SecretKey& operator=(const SecretKey& other);
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  ~SecretKey();

  [[nodiscard]] const std::uint8_t* data() const { return bytes_.data(); }
  [[nodiscard]] std::uint8_t* data() { return bytes_.data(); }
  [[nodiscard]] std::span<const std::uint8_t, kKeySize> span() const { return bytes_; }
  void wipe();

 private:
  std::array<std::uint8_t, kKeySize> bytes_{};
};

// The X25519 public key of a secret.
PublicKey public_key_of(const SecretKey& secret);

// One direction of ChaCha20-Poly1305 with its 64-bit nonce counter. Only
// the cipher's context holds the key.
class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(const SecretKey& key) : aead_(std::in_place, key.span()) {}

  [[nodiscard]] bool has_key() const { return aead_.has_value(); }
  [[nodiscard]] std::uint64_t nonce() const { return nonce_; }
  void initialize_key(const SecretKey& key);
  // For tests of the nonce's end only.
  void set_nonce(std::uint64_t nonce) { nonce_ = nonce; }

  // Writes plaintext.size() + 16 bytes at out (without a key: the plaintext
  // itself). out may not overlap the plaintext except when equal to it.
  Result<void> encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                               std::uint8_t* out);
  // Writes ciphertext.size() - 16 bytes at out (without a key: a copy).
  Result<void> decrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                               std::uint8_t* out);

 private:
  std::optional<ChaCha20Poly1305> aead_;
  std::uint64_t nonce_ = 0;
};

class SymmetricState {
 public:
  explicit SymmetricState(std::string_view protocol_name);
  SymmetricState(const SymmetricState&) = delete;
  SymmetricState& operator=(const SymmetricState&) = delete;
  SymmetricState(SymmetricState&&) noexcept = default;
  SymmetricState& operator=(SymmetricState&&) noexcept = default;
  ~SymmetricState();

  void mix_key(std::span<const std::uint8_t> input);
  void mix_hash(std::span<const std::uint8_t> data);
  Result<void> encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out);
  Result<Bytes> decrypt_and_hash(std::span<const std::uint8_t> ciphertext);
  [[nodiscard]] bool has_key() const { return cipher_.has_key(); }
  [[nodiscard]] const std::array<std::uint8_t, 32>& handshake_hash() const { return h_; }
  // The two cipher states: the initiator's sending one first.
  std::pair<CipherState, CipherState> split();

 private:
  CipherState cipher_;
  std::array<std::uint8_t, 32> ck_{};
  std::array<std::uint8_t, 32> h_{};
};

// The two directions of a finished handshake, seen from one side.
struct TransportKeys {
  CipherState send;
  CipherState receive;
};

// The XX pattern: -> e; <- e, ee, s, es; -> s, se.
class HandshakeState {
 public:
  // ephemeral: a fixed ephemeral secret (test vectors only); without it a
  // fresh one is drawn from the system's random source.
  HandshakeState(bool initiator, const SecretKey& static_secret, std::span<const std::uint8_t> prologue,
                 std::optional<SecretKey> ephemeral = std::nullopt);

  [[nodiscard]] bool is_finished() const { return step_ == 3; }
  // Whether it is this side's turn to write.
  [[nodiscard]] bool is_my_turn() const { return (step_ % 2 == 0) == initiator_; }
  [[nodiscard]] const std::optional<PublicKey>& remote_static() const { return rs_; }
  [[nodiscard]] const std::array<std::uint8_t, 32>& handshake_hash() const { return symmetric_.handshake_hash(); }

  // The next handshake message carrying the payload.
  Result<Bytes> write_message(std::span<const std::uint8_t> payload);
  // Reads the peer's next handshake message and returns its payload.
  Result<Bytes> read_message(std::span<const std::uint8_t> message);
  // Once finished: this side's sending and receiving cipher states.
  Result<TransportKeys> into_transport();

 private:
  Result<void> dh_into_key(const SecretKey& secret, const PublicKey& remote);

  bool initiator_;
  int step_ = 0;  // messages handled so far
  SymmetricState symmetric_;
  SecretKey s_;
  PublicKey s_pub_{};
  std::optional<SecretKey> e_;
  PublicKey e_pub_{};
  std::optional<PublicKey> rs_;
  std::optional<PublicKey> re_;
};

}  // namespace pavrel::noise
