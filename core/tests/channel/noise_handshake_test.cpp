#include "pavrel/core/channel/noise_handshake.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace pavrel::noise_handshake_test {
namespace {

using Key = std::array<std::uint8_t, 32>;

Key key_of(std::uint8_t seed) {
  Key key{};
  key.fill(seed);
  return key;
}

NoiseHandshake::Started start(NoiseRole role, std::uint8_t seed) {
  auto started = NoiseHandshake::create(role, key_of(seed));
  EXPECT_TRUE(started);
  return std::move(*started);
}

HandshakeStep::Send as_send(ConnResult<HandshakeStep>&& step) {
  EXPECT_TRUE(step) << step.error().message();
  if (!step) return {};
  auto* send = std::get_if<HandshakeStep::Send>(&step->value);
  EXPECT_NE(send, nullptr);
  return send != nullptr ? std::move(*send) : HandshakeStep::Send{};
}

HandshakeStep::Finished take_finished(ConnResult<HandshakeStep>&& step) {
  EXPECT_TRUE(step) << step.error().message();
  auto* finished = std::get_if<HandshakeStep::Finished>(&step->value);
  EXPECT_NE(finished, nullptr);
  return std::move(*finished);
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Both sides up to the point where the responder has finished.
struct Progress {
  NoiseHandshake initiator;
  NoiseHandshake responder;
  Bytes message1;
  Bytes message2;
  Bytes message3;
  HandshakeStep::Finished responder_done;
};

Progress run_to_responder_finished() {
  auto i = start(NoiseRole::Initiator, 1);
  auto r = start(NoiseRole::Responder, 2);
  Bytes m2 = as_send(r.handshake.receive(i.initial)).bytes;
  Bytes m3 = as_send(i.handshake.receive(m2)).bytes;
  auto done = take_finished(r.handshake.receive(m3));
  return Progress{std::move(i.handshake), std::move(r.handshake), i.initial, m2, m3, std::move(done)};
}

TEST(NoiseHandshake, TheInitiatorStartsAndTheResponderWaits) {
  auto i = start(NoiseRole::Initiator, 1);
  ASSERT_EQ(i.initial.size(), 2u + 32u);
  EXPECT_EQ(i.initial[0], 0);
  EXPECT_EQ(i.initial[1], 32);
  auto r = start(NoiseRole::Responder, 2);
  EXPECT_TRUE(r.initial.empty());
}

TEST(NoiseHandshake, MessageOneArrivingOneByteAtATime) {
  auto i = start(NoiseRole::Initiator, 1);
  auto r = start(NoiseRole::Responder, 2);
  for (std::size_t at = 0; at + 1 < i.initial.size(); ++at) {
    auto step = r.handshake.receive(std::span<const std::uint8_t>(&i.initial[at], 1));
    ASSERT_TRUE(step);
    EXPECT_TRUE(std::holds_alternative<HandshakeStep::NeedMore>(step->value)) << "byte " << at;
  }
  const auto send = as_send(r.handshake.receive(std::span<const std::uint8_t>(&i.initial.back(), 1)));
  EXPECT_EQ(send.bytes.size(), 2u + 32u + 48u + 16u);
}

TEST(NoiseHandshake, CompletesWithTheConfirmationRecordAndEachOthersKeys) {
  Progress run = run_to_responder_finished();
  const Bytes& confirmation = run.responder_done.to_send;
  ASSERT_EQ(confirmation.size(), 18u);
  EXPECT_EQ(confirmation[0], 0x00);
  EXPECT_EQ(confirmation[1], 0x10);
  EXPECT_TRUE(run.responder_done.ciphertext.empty());

  auto done = take_finished(run.initiator.receive(confirmation));
  EXPECT_TRUE(done.to_send.empty());
  EXPECT_TRUE(done.ciphertext.empty());
  EXPECT_EQ(done.peer_key, noise::public_key_of(noise::SecretKey(key_of(2))));
  EXPECT_EQ(run.responder_done.peer_key, noise::public_key_of(noise::SecretKey(key_of(1))));

  // The two transports talk to each other, both ways.
  const Bytes hello{'h', 'i'};
  auto sealed = done.transport.seal(hello);
  ASSERT_TRUE(sealed);
  Bytes buffer = *sealed;
  auto record = take_record(buffer);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ(run.responder_done.transport.open_record(**record), hello);
  sealed = run.responder_done.transport.seal(hello);
  buffer = *sealed;
  record = take_record(buffer);
  EXPECT_EQ(done.transport.open_record(**record), hello);
}

// Message 2 arrives with the start of the confirmation and the responder's
// first record behind it; the rest comes later. The extra bytes are kept and
// handed on as the connection's first ciphertext.
TEST(NoiseHandshake, BytesBehindTheHandshakeBecomeTheFirstCiphertext) {
  auto i = start(NoiseRole::Initiator, 1);
  auto r = start(NoiseRole::Responder, 2);
  Bytes m2 = as_send(r.handshake.receive(i.initial)).bytes;
  Bytes m3 = as_send(i.handshake.receive(m2)).bytes;
  auto done = take_finished(r.handshake.receive(m3));
  auto first = done.transport.seal(Bytes{1, 2, 3});
  ASSERT_TRUE(first);
  // The confirmation and the responder's first record, in two uneven pieces.
  const Bytes tail = concat(done.to_send, *first);
  const std::size_t split_at = 5;
  auto step = i.handshake.receive(std::span<const std::uint8_t>(tail.data(), split_at));
  ASSERT_TRUE(step);
  EXPECT_TRUE(std::holds_alternative<HandshakeStep::NeedMore>(step->value));
  auto finished = take_finished(i.handshake.receive(std::span<const std::uint8_t>(tail).subspan(split_at)));
  EXPECT_EQ(finished.ciphertext, *first);
}

// Message 2 and the confirmation's length in one read: the length waits in
// the initiator's buffer for the rest of the record.
TEST(NoiseHandshake, MessageTwoWithMoreBytesBehindItInOneRead) {
  auto i = start(NoiseRole::Initiator, 1);
  auto r = start(NoiseRole::Responder, 2);
  Bytes m2 = as_send(r.handshake.receive(i.initial)).bytes;
  Bytes m3 = as_send(i.handshake.receive(concat(m2, {0x00, 0x10}))).bytes;
  auto done = take_finished(r.handshake.receive(m3));
  auto finished = take_finished(i.handshake.receive(std::span<const std::uint8_t>(done.to_send).subspan(2)));
  EXPECT_TRUE(finished.ciphertext.empty());
}

TEST(NoiseHandshake, AFirstRecordThatIsNotEmptyIsNotAConfirmation) {
  Progress run = run_to_responder_finished();
  // Seal with the nonce the confirmation would have used.
  run.responder_done.transport.sending_state().set_nonce(0);
  auto sealed = run.responder_done.transport.seal(Bytes{'n', 'o'});
  ASSERT_TRUE(sealed);
  auto step = run.initiator.receive(*sealed);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error(), ConnectionError::NotConfirmed{});
  EXPECT_EQ(step.error().message(), "The host didn't confirm the connection");
}

TEST(NoiseHandshake, BadInputIsRefusedWithItsReason) {
  struct Case {
    std::string_view name;
    Bytes input;
    std::string expected;
  };
  const Case cases[] = {
      {"message 1 too short", {0x00, 0x03, 1, 2, 3}, "Malformed: Noise: a handshake message too short"},
      {"empty message 1", {0x00, 0x00}, "Malformed: Noise: a handshake message too short"},
  };
  for (const Case& c : cases) {
    auto r = start(NoiseRole::Responder, 2);
    auto step = r.handshake.receive(c.input);
    ASSERT_FALSE(step) << c.name;
    EXPECT_EQ(step.error().message(), c.expected) << c.name;
  }
}

TEST(NoiseHandshake, AForgedOrDamagedMessageTwoIsRefused) {
  auto i = start(NoiseRole::Initiator, 1);
  auto r = start(NoiseRole::Responder, 2);
  Bytes m2 = as_send(r.handshake.receive(i.initial)).bytes;
  m2[2 + 40] ^= 0x01;  // inside the encrypted static key
  auto step = i.handshake.receive(m2);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error().message(), "Malformed: Noise: a message that doesn't decrypt");
}

TEST(NoiseHandshake, AnotherPrologueFailsOnTheInitiatorAtMessageTwo) {
  constexpr std::string_view other = "another app v1";
  auto i = start(NoiseRole::Initiator, 1);
  auto r = NoiseHandshake::create(NoiseRole::Responder, key_of(2),
                                  std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(other.data()),
                                                                other.size()));
  ASSERT_TRUE(r);
  Bytes m2 = as_send(r->handshake.receive(i.initial)).bytes;
  auto step = i.handshake.receive(m2);
  ASSERT_FALSE(step);
  const auto* malformed = step.error().get_if<ConnectionError::Malformed>();
  ASSERT_NE(malformed, nullptr);
  EXPECT_EQ(malformed->what.rfind("Noise: ", 0), 0u);
}

TEST(NoiseHandshake, MoreHandshakeAfterItEnded) {
  Progress run = run_to_responder_finished();
  auto step = run.responder.receive(run.message3);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error(), ConnectionError::Malformed{"more handshake after it ended"});
}

TEST(NoiseHandshake, ABrokenConfirmationRecordGivesItsError) {
  Progress run = run_to_responder_finished();
  Bytes confirmation = run.responder_done.to_send;
  confirmation[5] ^= 0x80;
  auto step = run.initiator.receive(confirmation);
  ASSERT_FALSE(step);
  EXPECT_EQ(step.error(), ConnectionError::Malformed{"a record that doesn't decrypt"});

  Progress short_run = run_to_responder_finished();
  auto bad_length = short_run.initiator.receive(Bytes{0x00, 0x0f});
  ASSERT_FALSE(bad_length);
  EXPECT_EQ(bad_length.error(), ConnectionError::Malformed{"a record of 15 bytes, too short for its tag"});
}

}  // namespace
}  // namespace pavrel::noise_handshake_test
