#pragma once
// ChaCha20-Poly1305 (the IETF form: 96-bit nonce, 16-byte tag) through
// OpenSSL's EVP interface, which uses the processor's vector units. One key
// per object; its cipher context is made once and reused for every message,
// so sealing and opening allocate nothing.

#include <cstddef>
#include <cstdint>
#include <span>

struct evp_cipher_ctx_st;

namespace pavrel {

class ChaCha20Poly1305 {
 public:
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;
  using Nonce = std::span<const std::uint8_t, kNonceSize>;

  explicit ChaCha20Poly1305(std::span<const std::uint8_t, kKeySize> key);
  ~ChaCha20Poly1305();
  ChaCha20Poly1305(ChaCha20Poly1305&& other) noexcept;
  ChaCha20Poly1305& operator=(ChaCha20Poly1305&& other) noexcept;
  ChaCha20Poly1305(const ChaCha20Poly1305&) = delete;
  ChaCha20Poly1305& operator=(const ChaCha20Poly1305&) = delete;

  // Writes plaintext.size() bytes of ciphertext at out and the tag at tag.
  // out may be the plaintext itself but may not overlap it otherwise.
  void seal(Nonce nonce, std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
            std::uint8_t* out, std::uint8_t* tag);
  // Writes ciphertext.size() bytes of plaintext at out, or zeros and false
  // when the tag does not match.
  bool open(Nonce nonce, std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
            std::span<const std::uint8_t, kTagSize> tag, std::uint8_t* out);

 private:
  evp_cipher_ctx_st* ctx_;
};

}  // namespace pavrel
