#include "pavrel/core/sha256.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pavrel/core/host/files/sha256_text.hpp"

namespace pavrel::sha256_test {
namespace {

constexpr std::size_t kLongest = 70'000;

// Every length from empty to 70,000 through one reused hash, whole and in
// two pieces, against libsodium's digest of the same bytes.
TEST(Sha256Test, HashesLikeLibsodiumAtEveryLength) {
  ASSERT_GE(sodium_init(), 0);
  std::array<std::uint8_t, randombytes_SEEDBYTES> seed{};
  seed.fill(7);
  std::vector<std::uint8_t> bytes(kLongest);
  randombytes_buf_deterministic(bytes.data(), bytes.size(), seed.data());
  Sha256 hash;
  // libsodium's digest of each length comes from a copy of a state that has
  // already taken the whole blocks before it: hashing every length from the
  // start would take libsodium's slower code over 2.4 GB.
  constexpr std::size_t kBlock = 64;
  crypto_hash_sha256_state blocks_before{};
  crypto_hash_sha256_init(&blocks_before);
  std::size_t taken = 0;
  for (std::size_t length = 0; length <= kLongest; ++length) {
    const std::span<const std::uint8_t> input(bytes.data(), length);
    for (; taken + kBlock <= length; taken += kBlock) {
      crypto_hash_sha256_update(&blocks_before, bytes.data() + taken, kBlock);
    }
    crypto_hash_sha256_state state = blocks_before;
    crypto_hash_sha256_update(&state, bytes.data() + taken, length - taken);
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> theirs{};
    crypto_hash_sha256_final(&state, theirs.data());
    const std::size_t cut = length / 3;
    hash.update(input.first(cut));
    hash.update(input.subspan(cut));
    ASSERT_EQ(hash.finish(), theirs) << "length " << length;
  }
}

TEST(Sha256Test, GivesTheKnownDigestsAsText) {
  struct Case {
    std::string_view input;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(sha256_text(c.input), c.digest) << c.input;
  // Forgetting what was given starts from empty.
  Sha256 hash;
  hash.update(std::span(reinterpret_cast<const std::uint8_t*>("xyz"), 3));
  hash.reset();
  EXPECT_EQ(finish_sha256_text(hash), cases[0].digest);
}

}  // namespace
}  // namespace pavrel::sha256_test
