#include "pavrel/core/channel/noise_transport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace pavrel::noise_transport_test {
namespace {

// Two ends of one connection, keyed as after a handshake.
struct Pair {
  NoiseTransport a;
  NoiseTransport b;
};

Pair make_pair() {
  noise::SecretKey k1;
  noise::SecretKey k2;
  k1.data()[0] = 1;
  k2.data()[0] = 2;
  return Pair{NoiseTransport(noise::CipherState(k1), noise::CipherState(k2)),
              NoiseTransport(noise::CipherState(k2), noise::CipherState(k1))};
}

// Whether take_record left the buffer waiting for more.
bool waits(Bytes& buffer) {
  auto record = take_record(buffer);
  return record && !*record;
}

std::vector<std::size_t> record_sizes(Bytes wire) {
  std::vector<std::size_t> sizes;
  while (!wire.empty()) {
    const std::size_t before = wire.size();
    auto record = take_record(wire);
    if (!record || !*record) break;
    sizes.push_back(before - wire.size());
  }
  return sizes;
}

TEST(NoiseTransport, SealCutsPlaintextIntoTheLargestRecords) {
  struct Case {
    std::size_t plaintext;
    std::vector<std::size_t> records;  // sizes on the wire
  };
  const Case cases[] = {
      {0, {}},
      {1, {19}},
      {65'519, {65'537}},
      {65'520, {65'537, 19}},
      {200'000, {65'537, 65'537, 65'537, 3'461}},
  };
  for (const Case& c : cases) {
    auto [sender, receiver] = make_pair();
    Bytes plaintext(c.plaintext);
    for (std::size_t i = 0; i < plaintext.size(); ++i) plaintext[i] = static_cast<std::uint8_t>(i * 7);
    auto sealed = sender.seal(plaintext);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(record_sizes(*sealed), c.records) << c.plaintext;
    // And back, record by record, in order.
    Bytes buffer = *sealed;
    Bytes opened;
    for (;;) {
      auto record = take_record(buffer);
      ASSERT_TRUE(record);
      if (!*record) break;
      auto plain = receiver.open_record(**record);
      ASSERT_TRUE(plain);
      opened.insert(opened.end(), plain->begin(), plain->end());
    }
    EXPECT_EQ(opened, plaintext);
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(NoiseTransport, TakeRecordWaitsForWholeRecordsAndRefusesShortLengths) {
  Bytes buffer;
  EXPECT_TRUE(waits(buffer));
  buffer = {0x00};
  EXPECT_TRUE(waits(buffer));
  // Sixteen bytes announced, fifteen there: nothing yet, nothing consumed.
  buffer = Bytes(2 + 15, 0xaa);
  buffer[0] = 0x00;
  buffer[1] = 0x10;
  EXPECT_TRUE(waits(buffer));
  EXPECT_EQ(buffer.size(), 17u);
  buffer.push_back(0xbb);
  buffer.push_back(0xcc);  // the start of the next record stays
  auto record = take_record(buffer);
  ASSERT_TRUE(record && *record);
  EXPECT_EQ((*record)->size(), 16u);
  EXPECT_EQ(buffer, Bytes{0xcc});

  // A length below the tag fails at once, before its bytes arrive.
  Bytes short_header{0x00, 0x0f};
  auto refused = take_record(short_header);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Malformed: a record of 15 bytes, too short for its tag");
}

TEST(NoiseTransport, OpeningRefusesShortAndDamagedRecords) {
  auto [sender, receiver] = make_pair();
  auto too_short = receiver.open_record(Bytes(15));
  ASSERT_FALSE(too_short);
  EXPECT_EQ(too_short.error(), ConnectionError::Malformed{"a record too short for its tag"});

  auto sealed = sender.seal(Bytes{1, 2, 3, 4});
  ASSERT_TRUE(sealed);
  for (std::size_t bit = 0; bit < 8 * (sealed->size() - 2); bit += 13) {
    auto [s, r] = make_pair();
    Bytes record = *s.seal(Bytes{1, 2, 3, 4});
    record[2 + bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    auto opened = r.open_record(std::span<const std::uint8_t>(record).subspan(2));
    ASSERT_FALSE(opened) << bit;
    EXPECT_EQ(opened.error(), ConnectionError::Malformed{"a record that doesn't decrypt"});
  }
}

TEST(NoiseTransport, RecordsOpenOnlyInTheOrderTheyWereSealed) {
  auto [sender, receiver] = make_pair();
  Bytes first = *sender.seal(Bytes{1});
  Bytes second = *sender.seal(Bytes{2});
  auto opened = receiver.open_record(std::span<const std::uint8_t>(second).subspan(2));
  EXPECT_FALSE(opened);
  EXPECT_TRUE(receiver.open_record(std::span<const std::uint8_t>(first).subspan(2)));
}

TEST(NoiseTransport, OpeningIntoABufferAppendsAndARefusalLeavesBufferAndNonceAsTheyWere) {
  auto [sender, receiver] = make_pair();
  Bytes wire;
  ASSERT_TRUE(sender.seal_into(Bytes{1, 2, 3}, wire));
  Bytes second = *sender.seal(Bytes{4, 5});
  // Sealing again replaces what the buffer held.
  Bytes reused = second;
  ASSERT_TRUE(sender.seal_into(Bytes{6}, reused));
  EXPECT_EQ(record_sizes(reused), (std::vector<std::size_t>{19}));

  Bytes out{9};
  ASSERT_TRUE(receiver.open_record_into(std::span<const std::uint8_t>(wire).subspan(2), out));
  EXPECT_EQ(out, (Bytes{9, 1, 2, 3}));
  Bytes damaged = second;
  damaged.back() ^= 1;
  auto refused = receiver.open_record_into(std::span<const std::uint8_t>(damaged).subspan(2), out);
  ASSERT_FALSE(refused);
  EXPECT_EQ(out, (Bytes{9, 1, 2, 3}));
  // The nonce did not move: the undamaged record still opens.
  ASSERT_TRUE(receiver.open_record_into(std::span<const std::uint8_t>(second).subspan(2), out));
  EXPECT_EQ(out, (Bytes{9, 1, 2, 3, 4, 5}));
}

TEST(NoiseTransport, SealingPastTheLastNonceFailsAndReturnsNothing) {
  auto [sender, receiver] = make_pair();
  sender.sending_state().set_nonce(std::numeric_limits<std::uint64_t>::max() - 1);
  // Two records are needed; only one nonce is left.
  auto sealed = sender.seal(Bytes(kMaxRecordPlaintext + 1));
  ASSERT_FALSE(sealed);
  EXPECT_EQ(sealed.error().message(), "Malformed: Noise: the nonce is used up");
}

}  // namespace
}  // namespace pavrel::noise_transport_test
