#include "pavrel/proto/device_identity.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include "pavrel/proto/account_entry.hpp"
#include "pavrel/testing/hex.hpp"

namespace pavrel::device_identity_test {
namespace {

using testing::hex;

DeviceIdentity::Key seed_of(std::uint8_t first, std::uint8_t step) {
  DeviceIdentity::Key seed{};
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(first + step * i);
  return seed;
}

// Computed outside this code base (HKDF-SHA-256 with the two labels, then
// RFC 8032 and RFC 7748 key generation), so that every computer, every build
// and every later version derives the same keys from a stored seed.
struct KnownIdentity {
  const char* name;
  DeviceIdentity::Key seed;
  const char* sign_key;
  const char* noise_secret;
  const char* noise_key;
};

TEST(DeviceIdentity, DerivesTheKnownKeysFromASeed) {
  const KnownIdentity cases[] = {
      {"all-zero seed", seed_of(0, 0), "f0f0164520c99a1a15785906f9530d5a9709862043f1c777e49154dd40b4692e",
       "c03ee59f9e9241e4db3bfaafd3eda0181e6ea3756fe57c35c598d36f57768cb4",
       "b61605e19a86be835922a8ae10e104fea4dd463140eab2281ee0d7684e7dd22f"},
      {"counting seed", seed_of(0, 1), "2d9c321f4e2b090b30a047c5f3dddbb74746deeb89f3c3d4e7fb5ce4d89e8d3a",
       "e3f8f1bbcfac28087870c90a49d94b8569500fbf2f183d87099f2854ad133b25",
       "de6b31d8af37acffedd0e361b3e762edf1fe874f3a357d3ec46daacd080ef118"},
  };
  for (const KnownIdentity& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceIdentity identity = DeviceIdentity::from_seed(c.seed);
    EXPECT_EQ(identity.seed(), c.seed);
    EXPECT_EQ(hex(identity.sign_key()), c.sign_key);
    EXPECT_EQ(hex(identity.noise_secret()), c.noise_secret);
    EXPECT_EQ(hex(identity.noise_public_key()), c.noise_key);
  }
}

TEST(DeviceIdentity, TheSameSeedGivesTheSameIdentity) {
  const DeviceIdentity first = DeviceIdentity::generate();
  const DeviceIdentity again = DeviceIdentity::from_seed(first.seed());
  EXPECT_EQ(again.sign_key(), first.sign_key());
  EXPECT_EQ(again.noise_public_key(), first.noise_public_key());
  EXPECT_NE(DeviceIdentity::generate().seed(), first.seed());
}

TEST(DeviceIdentity, NoiseKeyAgreesWithX25519) {
  // What the handshake relies on: each side's secret with the other's public
  // key gives the same shared secret.
  const DeviceIdentity a = DeviceIdentity::generate();
  const DeviceIdentity b = DeviceIdentity::generate();
  std::uint8_t ab[32];
  std::uint8_t ba[32];
  ASSERT_EQ(crypto_scalarmult_curve25519(ab, a.noise_secret().data(), b.noise_public_key().data()), 0);
  ASSERT_EQ(crypto_scalarmult_curve25519(ba, b.noise_secret().data(), a.noise_public_key().data()), 0);
  EXPECT_EQ(hex(ab), hex(ba));
}

TEST(DeviceIdentity, SignaturesVerifyWithTheSignKeyOnly) {
  const DeviceIdentity a = DeviceIdentity::from_seed(seed_of(7, 3));
  const DeviceIdentity b = DeviceIdentity::from_seed(seed_of(9, 5));
  const std::uint8_t message[] = {'h', 'e', 'l', 'l', 'o'};
  const auto signature = a.sign(message);
  EXPECT_EQ(a.sign(message), signature) << "Ed25519 signing is deterministic";
  EXPECT_TRUE(verify_signature(a.sign_key(), message, signature));
  EXPECT_FALSE(verify_signature(b.sign_key(), message, signature));
}

}  // namespace
}  // namespace pavrel::device_identity_test
