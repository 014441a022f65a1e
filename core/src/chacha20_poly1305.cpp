#include "pavrel/core/chacha20_poly1305.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

namespace pavrel {

namespace {

// Fetched once for the whole program, as an implicit fetch would repeat the
// look-up for every key.
const EVP_CIPHER* cipher_method() {
  static EVP_CIPHER* const method = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  if (method == nullptr) std::abort();
  return method;
}

// The calls below fail only on arguments this unit never gives (a length
// over INT_MAX is cut into pieces); a failure is a broken library.
void check(int result) {
  if (result != 1) std::abort();
}

// EVP takes lengths as int; records are far smaller, but nothing here
// relies on that.
void update(EVP_CIPHER_CTX* ctx, std::uint8_t* out, const std::uint8_t* in, std::size_t length) {
  constexpr std::size_t kStep = 1u << 30;
  while (length > 0) {
    const std::size_t step = length < kStep ? length : kStep;
    int written = 0;
    check(EVP_CipherUpdate(ctx, out, &written, in, static_cast<int>(step)));
    if (out != nullptr) out += step;
    in += step;
    length -= step;
  }
}

}  // namespace

ChaCha20Poly1305::ChaCha20Poly1305(std::span<const std::uint8_t, kKeySize> key) : ctx_(EVP_CIPHER_CTX_new()) {
  if (ctx_ == nullptr) throw std::bad_alloc();
  check(EVP_CipherInit_ex2(ctx_, cipher_method(), key.data(), nullptr, 1, nullptr));
}

// Freeing the context wipes the key it holds.
ChaCha20Poly1305::~ChaCha20Poly1305() { EVP_CIPHER_CTX_free(ctx_); }

ChaCha20Poly1305::ChaCha20Poly1305(ChaCha20Poly1305&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

ChaCha20Poly1305& ChaCha20Poly1305::operator=(ChaCha20Poly1305&& other) noexcept {
  if (this != &other) {
    EVP_CIPHER_CTX_free(ctx_);
    ctx_ = std::exchange(other.ctx_, nullptr);
  }
  return *this;
}

void ChaCha20Poly1305::seal(Nonce nonce, std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                            std::uint8_t* out, std::uint8_t* tag) {
  // A new nonce with the key kept starts the next message.
  check(EVP_CipherInit_ex2(ctx_, nullptr, nullptr, nonce.data(), 1, nullptr));
  update(ctx_, nullptr, ad.data(), ad.size());
  update(ctx_, out, plaintext.data(), plaintext.size());
  // The stream cipher has nothing left to write at the end.
  std::uint8_t rest[kTagSize];
  int written = 0;
  check(EVP_CipherFinal_ex(ctx_, rest, &written));
  check(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), tag));
}

bool ChaCha20Poly1305::open(Nonce nonce, std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                            std::span<const std::uint8_t, kTagSize> tag, std::uint8_t* out) {
  check(EVP_CipherInit_ex2(ctx_, nullptr, nullptr, nonce.data(), 0, nullptr));
  update(ctx_, nullptr, ad.data(), ad.size());
  update(ctx_, out, ciphertext.data(), ciphertext.size());
  // OpenSSL copies the expected tag; it only takes it through a mutable pointer.
  check(EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                            const_cast<std::uint8_t*>(tag.data())));
  std::uint8_t rest[kTagSize];
  int written = 0;
  if (EVP_CipherFinal_ex(ctx_, rest, &written) != 1) {
    if (!ciphertext.empty()) OPENSSL_cleanse(out, ciphertext.size());
    return false;
  }
  return true;
}

}  // namespace pavrel
