#include "pavrel/core/channel/record_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "pavrel/core/channel/noise_transport.hpp"

namespace pavrel::record_buffer_test {
namespace {

// Records of the given ciphertext lengths, each filled with a pattern of
// its own number so that a lost, doubled or reordered byte shows.
Bytes wire_of(const std::vector<std::size_t>& lengths) {
  Bytes wire;
  for (std::size_t n = 0; n < lengths.size(); ++n) {
    wire.push_back(static_cast<std::uint8_t>(lengths[n] >> 8));
    wire.push_back(static_cast<std::uint8_t>(lengths[n]));
    for (std::size_t i = 0; i < lengths[n]; ++i) wire.push_back(static_cast<std::uint8_t>(n * 31 + i));
  }
  return wire;
}

Bytes body_of(std::size_t n, std::size_t length) {
  Bytes body(length);
  for (std::size_t i = 0; i < length; ++i) body[i] = static_cast<std::uint8_t>(n * 31 + i);
  return body;
}

TEST(RecordBuffer, EveryRecordComesOutWholeAndInOrderWhateverTheReadSizes) {
  const std::vector<std::size_t> lengths = {16, 65'535, 17, 1'000, 65'535, 65'535, 40'000, 16, 65'535, 123};
  const Bytes wire = wire_of(lengths);
  // Each pass offers the wire in reads of at most this many bytes; 0 fills
  // all the free space offered.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{65'537}, std::size_t{0}}) {
    RecordBuffer buffer;
    std::size_t sent = 0;
    std::size_t next = 0;
    while (next < lengths.size()) {
      auto front = buffer.front();
      ASSERT_TRUE(front);
      if (*front) {
        EXPECT_EQ(Bytes((*front)->begin(), (*front)->end()), body_of(next, lengths[next])) << chunk << " " << next;
        buffer.pop_front();
        ++next;
        continue;
      }
      ASSERT_LT(sent, wire.size()) << chunk;
      auto space = buffer.free_space();
      ASSERT_GE(space.size(), kRecordReadSize);
      const std::size_t count = std::min({chunk == 0 ? space.size() : chunk, space.size(), wire.size() - sent});
      std::memcpy(space.data(), wire.data() + sent, count);
      buffer.filled(count);
      sent += count;
      // Less than one record is ever left unread when more is read, so the
      // buffer never outgrows its usual size.
      EXPECT_EQ(buffer.capacity(), kRecordBufferSize) << chunk;
    }
    EXPECT_EQ(sent, wire.size()) << chunk;
    EXPECT_EQ(buffer.unread(), 0u) << chunk;
  }
}

TEST(RecordBuffer, ATooShortLengthFailsBeforeTheRestArrives) {
  RecordBuffer buffer(Bytes{0x00, 0x0f});
  auto front = buffer.front();
  ASSERT_FALSE(front);
  EXPECT_EQ(front.error().message(), "Malformed: a record of 15 bytes, too short for its tag");
}

TEST(RecordBuffer, CiphertextFromBeforeKeepsItsPlaceAndALargeStartShrinksBack) {
  const std::vector<std::size_t> lengths(8, 65'535);
  const Bytes wire = wire_of(lengths);
  // More than the usual size arrived with the handshake.
  RecordBuffer buffer(std::span<const std::uint8_t>(wire).first(wire.size() - 10));
  EXPECT_GT(buffer.capacity(), kRecordBufferSize);
  for (std::size_t n = 0; n + 1 < lengths.size(); ++n) {
    auto front = buffer.front();
    ASSERT_TRUE(front && *front);
    EXPECT_EQ(Bytes((*front)->begin(), (*front)->end()), body_of(n, lengths[n]));
    buffer.pop_front();
  }
  auto space = buffer.free_space();
  std::memcpy(space.data(), wire.data() + wire.size() - 10, 10);
  buffer.filled(10);
  auto last = buffer.front();
  ASSERT_TRUE(last && *last);
  EXPECT_EQ(Bytes((*last)->begin(), (*last)->end()), body_of(7, lengths[7]));
  buffer.pop_front();
  (void)buffer.free_space();
  EXPECT_EQ(buffer.capacity(), kRecordBufferSize);
}

}  // namespace
}  // namespace pavrel::record_buffer_test
