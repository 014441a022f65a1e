#include "pavrel/core/channel/noise_protocol.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "pavrel/proto/hkdf.hpp"

namespace pavrel::noise {

namespace {

using Hash = std::array<std::uint8_t, 32>;

void wipe(Hash& h) { sodium_memzero(h.data(), h.size()); }

// Noise's HKDF is HKDF-SHA-256 with the chaining key as salt, the input as
// keying material and no info, cut into two outputs of 32 bytes (XX never
// needs the third).
void noise_hkdf(const Hash& chaining_key, std::span<const std::uint8_t> input, Hash& out1, Hash& out2) {
  std::vector<std::uint8_t> okm = hkdf_sha256(chaining_key, input, {}, 64);
  std::copy_n(okm.begin(), 32, out1.begin());
  std::copy_n(okm.begin() + 32, 32, out2.begin());
  sodium_memzero(okm.data(), okm.size());
}

std::array<std::uint8_t, ChaCha20Poly1305::kNonceSize> make_nonce(std::uint64_t n) {
  // Four zero bytes, then the counter little-endian.
  std::array<std::uint8_t, ChaCha20Poly1305::kNonceSize> nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return nonce;
}

// Sodium is safe to initialise any number of times, from any thread.
void ensure_sodium() {
  static const int ready = sodium_init();
  (void)ready;
}

}  // namespace

SecretKey::SecretKey(std::span<const std::uint8_t, kKeySize> bytes) {
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}
SecretKey::SecretKey(const SecretKey& other) : bytes_(other.bytes_) {}
SecretKey& SecretKey::operator=(const SecretKey& other) {
  if (this != &other) bytes_ = other.bytes_;
  return *this;
}
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}
SecretKey::~SecretKey() { wipe(); }
void SecretKey::wipe() { sodium_memzero(bytes_.data(), bytes_.size()); }

PublicKey public_key_of(const SecretKey& secret) {
  ensure_sodium();
  PublicKey pub{};
  crypto_scalarmult_base(pub.data(), secret.data());
  return pub;
}

void CipherState::initialize_key(const SecretKey& key) {
  aead_.emplace(key.span());
  nonce_ = 0;
}

Result<void> CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                          std::uint8_t* out) {
  if (!aead_) {
    if (out != plaintext.data() && !plaintext.empty()) std::memmove(out, plaintext.data(), plaintext.size());
    return {};
  }
  // The last nonce is reserved by Noise and never used.
  if (nonce_ == std::numeric_limits<std::uint64_t>::max()) return std::unexpected("the nonce is used up");
  aead_->seal(make_nonce(nonce_), ad, plaintext, out, out + plaintext.size());
  ++nonce_;
  return {};
}

Result<void> CipherState::decrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                                          std::uint8_t* out) {
  if (!aead_) {
    if (out != ciphertext.data() && !ciphertext.empty()) std::memmove(out, ciphertext.data(), ciphertext.size());
    return {};
  }
  if (ciphertext.size() < kTagSize) return std::unexpected("a message too short for its tag");
  if (nonce_ == std::numeric_limits<std::uint64_t>::max()) return std::unexpected("the nonce is used up");
  const std::size_t length = ciphertext.size() - kTagSize;
  if (!aead_->open(make_nonce(nonce_), ad, ciphertext.first(length), ciphertext.subspan(length).first<kTagSize>(),
                   out)) {
    return std::unexpected("a message that doesn't decrypt");
  }
  ++nonce_;
  return {};
}

SymmetricState::SymmetricState(std::string_view protocol_name) {
  ensure_sodium();
  if (protocol_name.size() <= h_.size()) {
    std::memcpy(h_.data(), protocol_name.data(), protocol_name.size());
  } else {
    crypto_hash_sha256(h_.data(), reinterpret_cast<const unsigned char*>(protocol_name.data()), protocol_name.size());
  }
  ck_ = h_;
}

SymmetricState::~SymmetricState() {
  wipe(ck_);
  wipe(h_);
}

void SymmetricState::mix_key(std::span<const std::uint8_t> input) {
  Hash ck{};
  Hash temp_k{};
  noise_hkdf(ck_, input, ck, temp_k);
  ck_ = ck;
  cipher_.initialize_key(SecretKey(temp_k));
  wipe(ck);
  wipe(temp_k);
}

void SymmetricState::mix_hash(std::span<const std::uint8_t> data) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, h_.data(), h_.size());
  crypto_hash_sha256_update(&state, data.data(), data.size());
  crypto_hash_sha256_final(&state, h_.data());
}

Result<void> SymmetricState::encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out) {
  const std::size_t start = out.size();
  out.resize(start + plaintext.size() + (cipher_.has_key() ? kTagSize : 0));
  if (auto done = cipher_.encrypt_with_ad(h_, plaintext, out.data() + start); !done) {
    out.resize(start);
    return done;
  }
  mix_hash(std::span<const std::uint8_t>(out).subspan(start));
  return {};
}

Result<Bytes> SymmetricState::decrypt_and_hash(std::span<const std::uint8_t> ciphertext) {
  if (cipher_.has_key() && ciphertext.size() < kTagSize) return std::unexpected("a message too short for its tag");
  Bytes plaintext(ciphertext.size() - (cipher_.has_key() ? kTagSize : 0));
  if (auto done = cipher_.decrypt_with_ad(h_, ciphertext, plaintext.data()); !done) {
    return std::unexpected(done.error());
  }
  mix_hash(ciphertext);
  return plaintext;
}

std::pair<CipherState, CipherState> SymmetricState::split() {
  Hash k1{};
  Hash k2{};
  noise_hkdf(ck_, {}, k1, k2);
  std::pair<CipherState, CipherState> result{CipherState(SecretKey(k1)), CipherState(SecretKey(k2))};
  wipe(k1);
  wipe(k2);
  return result;
}

HandshakeState::HandshakeState(bool initiator, const SecretKey& static_secret,
                               std::span<const std::uint8_t> prologue, std::optional<SecretKey> ephemeral)
    : initiator_(initiator),
      symmetric_("Noise_XX_25519_ChaChaPoly_SHA256"),
      s_(static_secret),
      s_pub_(public_key_of(static_secret)),
      e_(std::move(ephemeral)) {
  symmetric_.mix_hash(prologue);
}

Result<void> HandshakeState::dh_into_key(const SecretKey& secret, const PublicKey& remote) {
  SecretKey shared;
  // A public key of small order gives an all-zero result, which libsodium
  // reports; such a key never comes from an honest peer, so it is refused.
  if (crypto_scalarmult(shared.data(), secret.data(), remote.data()) != 0) {
    return std::unexpected("a key of small order");
  }
  symmetric_.mix_key(shared.span());
  return {};
}

Result<Bytes> HandshakeState::write_message(std::span<const std::uint8_t> payload) {
  if (is_finished()) return std::unexpected("the handshake has already ended");
  if (!is_my_turn()) return std::unexpected("a message written out of turn");
  Bytes out;
  out.reserve(3 * kKeySize + 2 * kTagSize + payload.size());
  auto write_e = [&] {
    if (!e_) {
      SecretKey fresh;
      randombytes_buf(fresh.data(), kKeySize);
      e_ = std::move(fresh);
    }
    e_pub_ = public_key_of(*e_);
    out.insert(out.end(), e_pub_.begin(), e_pub_.end());
    symmetric_.mix_hash(e_pub_);
  };
  Result<void> done;
  switch (step_) {
    case 0:  // -> e
      write_e();
      break;
    case 1:  // <- e, ee, s, es
      write_e();
      done = dh_into_key(*e_, *re_);
      if (done) done = symmetric_.encrypt_and_hash(s_pub_, out);
      if (done) done = dh_into_key(s_, *re_);
      break;
    default:  // -> s, se
      done = symmetric_.encrypt_and_hash(s_pub_, out);
      if (done) done = dh_into_key(s_, *re_);
      break;
  }
  if (done) done = symmetric_.encrypt_and_hash(payload, out);
  if (!done) return std::unexpected(done.error());
  if (out.size() > kMaxMessage) return std::unexpected("a handshake message over 65535 bytes");
  ++step_;
  return out;
}

Result<Bytes> HandshakeState::read_message(std::span<const std::uint8_t> message) {
  if (is_finished()) return std::unexpected("the handshake has already ended");
  if (is_my_turn()) return std::unexpected("a message read out of turn");
  if (message.size() > kMaxMessage) return std::unexpected("a handshake message over 65535 bytes");
  auto rest = message;
  auto read_e = [&]() -> Result<void> {
    if (rest.size() < kKeySize) return std::unexpected("a handshake message too short");
    PublicKey re{};
    std::copy_n(rest.begin(), kKeySize, re.begin());
    rest = rest.subspan(kKeySize);
    re_ = re;
    symmetric_.mix_hash(re);
    return {};
  };
  auto read_s = [&]() -> Result<void> {
    const std::size_t length = kKeySize + (symmetric_.has_key() ? kTagSize : 0);
    if (rest.size() < length) return std::unexpected("a handshake message too short");
    auto key = symmetric_.decrypt_and_hash(rest.first(length));
    if (!key) return std::unexpected(key.error());
    rest = rest.subspan(length);
    PublicKey rs{};
    std::copy_n(key->begin(), kKeySize, rs.begin());
    rs_ = rs;
    return {};
  };
  Result<void> done;
  switch (step_) {
    case 0:  // -> e
      done = read_e();
      break;
    case 1:  // <- e, ee, s, es
      done = read_e();
      if (done) done = dh_into_key(*e_, *re_);
      if (done) done = read_s();
      if (done) done = dh_into_key(*e_, *rs_);
      break;
    default:  // -> s, se
      done = read_s();
      if (done) done = dh_into_key(*e_, *rs_);
      break;
  }
  if (!done) return std::unexpected(done.error());
  auto payload = symmetric_.decrypt_and_hash(rest);
  if (!payload) return std::unexpected(payload.error());
  ++step_;
  return payload;
}

Result<TransportKeys> HandshakeState::into_transport() {
  if (!is_finished()) return std::unexpected("the handshake hasn't ended");
  auto [c1, c2] = symmetric_.split();
  e_.reset();
  s_.wipe();
  if (initiator_) return TransportKeys{std::move(c1), std::move(c2)};
  return TransportKeys{std::move(c2), std::move(c1)};
}

}  // namespace pavrel::noise
