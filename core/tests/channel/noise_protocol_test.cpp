#include "pavrel/core/channel/noise_protocol.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace pavrel::noise::noise_protocol_test {
namespace {

Bytes from_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

SecretKey secret_from_hex(const std::string& hex) {
  const Bytes bytes = from_hex(hex);
  return SecretKey(std::span<const std::uint8_t, 32>(bytes.data(), 32));
}

// data/noise-xx-25519-chachapoly-sha256.json is a copy of the published
// Noise_XX_25519_ChaChaPoly_SHA256 vector of the public cacophony vector set.
std::optional<nlohmann::json> load_vectors() {
  const std::string path = std::string(PAVREL_TEST_DATA) + "/noise-xx-25519-chachapoly-sha256.json";
  std::ifstream file(path);
  if (!file) {
    ADD_FAILURE() << "the test vector file is missing: " << path;
    return std::nullopt;
  }
  auto parsed = nlohmann::json::parse(file, nullptr, false);
  if (parsed.is_discarded()) {
    ADD_FAILURE() << "the test vector file is not JSON: " << path;
    return std::nullopt;
  }
  return parsed;
}

// The published vector: every handshake message, the handshake hash, then
// transport messages alternating initiator -> responder and back.
TEST(NoiseProtocol, ReproducesThePublishedVectorByteForByte) {
  const auto loaded = load_vectors();
  ASSERT_TRUE(loaded);
  const nlohmann::json& all = *loaded;
  ASSERT_FALSE(all["vectors"].empty());
  for (const auto& v : all["vectors"]) {
    ASSERT_EQ(v["protocol_name"], "Noise_XX_25519_ChaChaPoly_SHA256");
    HandshakeState initiator(true, secret_from_hex(v["init_static"]), from_hex(v["init_prologue"]),
                             secret_from_hex(v["init_ephemeral"]));
    HandshakeState responder(false, secret_from_hex(v["resp_static"]), from_hex(v["resp_prologue"]),
                             secret_from_hex(v["resp_ephemeral"]));
    const auto& messages = v["messages"];
    ASSERT_GE(messages.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      HandshakeState& writer = i % 2 == 0 ? initiator : responder;
      HandshakeState& reader = i % 2 == 0 ? responder : initiator;
      const Bytes payload = from_hex(messages[i]["payload"]);
      auto written = writer.write_message(payload);
      ASSERT_TRUE(written) << written.error();
      EXPECT_EQ(*written, from_hex(messages[i]["ciphertext"])) << "handshake message " << i;
      auto read = reader.read_message(*written);
      ASSERT_TRUE(read) << read.error();
      EXPECT_EQ(*read, payload);
    }
    ASSERT_TRUE(initiator.is_finished());
    ASSERT_TRUE(responder.is_finished());
    const Bytes hash = from_hex(v["handshake_hash"]);
    EXPECT_EQ(Bytes(initiator.handshake_hash().begin(), initiator.handshake_hash().end()), hash);
    EXPECT_EQ(Bytes(responder.handshake_hash().begin(), responder.handshake_hash().end()), hash);
    EXPECT_EQ(initiator.remote_static(), public_key_of(secret_from_hex(v["resp_static"])));
    EXPECT_EQ(responder.remote_static(), public_key_of(secret_from_hex(v["init_static"])));

    auto init_keys = initiator.into_transport();
    auto resp_keys = responder.into_transport();
    ASSERT_TRUE(init_keys && resp_keys);
    for (std::size_t i = 3; i < messages.size(); ++i) {
      // Message 3 is the responder's, since the initiator wrote the last handshake message.
      TransportKeys& writer = i % 2 == 1 ? *resp_keys : *init_keys;
      TransportKeys& reader = i % 2 == 1 ? *init_keys : *resp_keys;
      const Bytes payload = from_hex(messages[i]["payload"]);
      Bytes sealed(payload.size() + kTagSize);
      ASSERT_TRUE(writer.send.encrypt_with_ad({}, payload, sealed.data()));
      EXPECT_EQ(sealed, from_hex(messages[i]["ciphertext"])) << "transport message " << i;
      Bytes opened(payload.size());
      ASSERT_TRUE(reader.receive.decrypt_with_ad({}, sealed, opened.data()));
      EXPECT_EQ(opened, payload);
    }
  }
}

TEST(NoiseProtocol, DifferentProloguesFailAtTheSecondMessage) {
  const Bytes a{'a'};
  const Bytes b{'b'};
  SecretKey s1;
  SecretKey s2;
  s1.data()[0] = 1;
  s2.data()[0] = 2;
  HandshakeState initiator(true, s1, a);
  HandshakeState responder(false, s2, b);
  auto first = initiator.write_message({});
  ASSERT_TRUE(first);
  ASSERT_TRUE(responder.read_message(*first));
  auto second = responder.write_message({});
  ASSERT_TRUE(second);
  auto read = initiator.read_message(*second);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "a message that doesn't decrypt");
}

TEST(NoiseProtocol, RefusesAnEphemeralKeyOfSmallOrder) {
  SecretKey s1;
  s1.data()[0] = 1;
  HandshakeState responder(false, s1, {});
  // The point of order one (u = 1) makes every shared secret zero.
  Bytes first(32, 0);
  first[0] = 1;
  ASSERT_TRUE(responder.read_message(first));
  auto second = responder.write_message({});
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "a key of small order");
}

TEST(NoiseProtocol, TheLastNonceIsNeverUsed) {
  SecretKey key;
  CipherState cipher(key);
  cipher.set_nonce(std::numeric_limits<std::uint64_t>::max() - 1);
  Bytes out(kTagSize);
  EXPECT_TRUE(cipher.encrypt_with_ad({}, {}, out.data()));
  auto last = cipher.encrypt_with_ad({}, {}, out.data());
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), "the nonce is used up");
}

TEST(NoiseProtocol, MessagesOutOfTurnAreRefused) {
  SecretKey s;
  HandshakeState responder(false, s, {});
  EXPECT_FALSE(responder.write_message({}));
  HandshakeState initiator(true, s, {});
  EXPECT_FALSE(initiator.read_message(Bytes(32, 9)));
  EXPECT_FALSE(initiator.into_transport());
}

}  // namespace
}  // namespace pavrel::noise::noise_protocol_test
