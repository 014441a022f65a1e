#include "pavrel/testing/bare_evp.hpp"

#include <openssl/evp.h>

#include <cstring>

namespace pavrel::bench {

namespace {

std::array<std::uint8_t, 12> nonce_of(std::uint64_t counter) {
  std::array<std::uint8_t, 12> nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(counter >> (8 * i));
  return nonce;
}

}  // namespace

BareAead::BareAead(const std::uint8_t* key) : ctx_(EVP_CIPHER_CTX_new()) {
  EVP_CipherInit_ex(ctx_, EVP_chacha20_poly1305(), nullptr, key, nullptr, 1);
}

BareAead::~BareAead() { EVP_CIPHER_CTX_free(ctx_); }

void BareAead::seal(std::uint64_t counter, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  const auto nonce = nonce_of(counter);
  int written = 0;
  EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data(), 1);
  EVP_CipherUpdate(ctx_, out, &written, in, static_cast<int>(length));
  EVP_CipherFinal_ex(ctx_, out + length, &written);
  EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_GET_TAG, 16, out + length);
}

bool BareAead::open(std::uint64_t counter, const std::uint8_t* in, std::size_t length, std::uint8_t* out) {
  const auto nonce = nonce_of(counter);
  int written = 0;
  EVP_CipherInit_ex(ctx_, nullptr, nullptr, nullptr, nonce.data(), 0);
  EVP_CipherUpdate(ctx_, out, &written, in, static_cast<int>(length));
  std::uint8_t tag[16];
  std::memcpy(tag, in + length, sizeof tag);
  EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_AEAD_SET_TAG, 16, tag);
  return EVP_CipherFinal_ex(ctx_, out + length, &written) == 1;
}

BareSha256::BareSha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }

BareSha256::~BareSha256() { EVP_MD_CTX_free(ctx_); }

void BareSha256::update(const std::uint8_t* bytes, std::size_t length) { EVP_DigestUpdate(ctx_, bytes, length); }

std::array<std::uint8_t, 32> BareSha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx_, digest.data(), &length);
  EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr);
  return digest;
}

std::string BareSha256::finish_hex() {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : finish()) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0xf];
  }
  return hex;
}

}  // namespace pavrel::bench
