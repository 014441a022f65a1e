#include "pavrel/core/chacha20_poly1305.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

namespace pavrel::chacha20_poly1305_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kLongest = 70'000;

Bytes random_bytes(std::size_t size, std::uint8_t seed_byte) {
  std::array<std::uint8_t, randombytes_SEEDBYTES> seed{};
  seed.fill(seed_byte);
  Bytes out(size);
  randombytes_buf_deterministic(out.data(), out.size(), seed.data());
  return out;
}

std::array<std::uint8_t, ChaCha20Poly1305::kNonceSize> nonce_of(std::size_t n) {
  std::array<std::uint8_t, ChaCha20Poly1305::kNonceSize> nonce{};
  for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  nonce[0] = static_cast<std::uint8_t>(n * 7);
  return nonce;
}

// Every length from empty to past the largest record, with associated data
// of changing length, one context reused throughout: the same bytes as
// libsodium's, and both open each other's messages.
TEST(ChaCha20Poly1305Test, SealsAndOpensLikeLibsodiumAtEveryLength) {
  ASSERT_GE(sodium_init(), 0);
  const Bytes key = random_bytes(ChaCha20Poly1305::kKeySize, 1);
  const Bytes text = random_bytes(kLongest, 2);
  const Bytes extra = random_bytes(64, 3);
  ChaCha20Poly1305 aead(std::span<const std::uint8_t, 32>(key.data(), 32));
  Bytes ours(kLongest + ChaCha20Poly1305::kTagSize);
  Bytes theirs(kLongest + ChaCha20Poly1305::kTagSize);
  Bytes opened(kLongest);
  for (std::size_t length = 0; length <= kLongest; ++length) {
    const auto nonce = nonce_of(length);
    const std::span<const std::uint8_t> ad(extra.data(), length % (extra.size() + 1));
    const std::span<const std::uint8_t> plaintext(text.data(), length);
    aead.seal(nonce, ad, plaintext, ours.data(), ours.data() + length);
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(theirs.data(), theirs.data() + length, nullptr,
                                                       plaintext.data(), length, ad.data(), ad.size(), nullptr,
                                                       nonce.data(), key.data());
    ASSERT_TRUE(std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(length + 16), theirs.begin()))
        << "length " << length;
    ASSERT_TRUE(aead.open(nonce, ad, std::span<const std::uint8_t>(theirs.data(), length),
                          std::span<const std::uint8_t, 16>(theirs.data() + length, 16), opened.data()))
        << "length " << length;
    ASSERT_TRUE(std::equal(plaintext.begin(), plaintext.end(), opened.begin())) << "length " << length;
    ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt_detached(opened.data(), nullptr, ours.data(), length,
                                                                 ours.data() + length, ad.data(), ad.size(),
                                                                 nonce.data(), key.data()),
              0)
        << "length " << length;
  }
}

// A changed byte anywhere (text, tag, associated data, nonce) fails, and the
// output then holds nothing of the plaintext.
TEST(ChaCha20Poly1305Test, RefusesAnyChangeAndLeavesZeros) {
  const Bytes key = random_bytes(32, 4);
  const Bytes text = random_bytes(300, 5);
  const Bytes ad = random_bytes(10, 6);
  ChaCha20Poly1305 aead(std::span<const std::uint8_t, 32>(key.data(), 32));
  const auto nonce = nonce_of(9);
  Bytes sealed(text.size() + 16);
  aead.seal(nonce, ad, text, sealed.data(), sealed.data() + text.size());
  struct Case {
    const char* name;
    std::size_t flip_sealed;  // index into sealed, or npos
    bool flip_ad;
    bool other_nonce;
  };
  constexpr auto npos = static_cast<std::size_t>(-1);
  const Case cases[] = {{"text", 0, false, false},
                        {"last text byte", 299, false, false},
                        {"tag", 300, false, false},
                        {"last tag byte", 315, false, false},
                        {"associated data", npos, true, false},
                        {"nonce", npos, false, true}};
  for (const auto& c : cases) {
    Bytes message = sealed;
    Bytes extra = ad;
    if (c.flip_sealed != npos) message[c.flip_sealed] ^= 1;
    if (c.flip_ad) extra[3] ^= 0x80;
    Bytes out(text.size(), 0xee);
    EXPECT_FALSE(aead.open(c.other_nonce ? nonce_of(10) : nonce, extra,
                           std::span<const std::uint8_t>(message.data(), text.size()),
                           std::span<const std::uint8_t, 16>(message.data() + text.size(), 16), out.data()))
        << c.name;
    EXPECT_EQ(out, Bytes(text.size(), 0)) << c.name;
  }
  // The same context still opens the untouched message afterwards, in place.
  ASSERT_TRUE(aead.open(nonce, ad, std::span<const std::uint8_t>(sealed.data(), text.size()),
                        std::span<const std::uint8_t, 16>(sealed.data() + text.size(), 16), sealed.data()));
  EXPECT_TRUE(std::equal(text.begin(), text.end(), sealed.begin()));
}

}  // namespace
}  // namespace pavrel::chacha20_poly1305_test
