#include "pavrel/proto/frame.hpp"

#include <gtest/gtest.h>

#include "pavrel/testing/peer_buffer_bound.hpp"

namespace pavrel::frame_test {
namespace {

Bytes header(std::uint32_t length, std::uint8_t kind) {
  return {static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), kind};
}

TEST(Frame, EncodesLengthKindAndPayload) {
  const Bytes payload = {0xAA, 0xBB, 0xCC};
  EXPECT_EQ(encode_frame(FrameKind::Video, payload), (Bytes{0, 0, 0, 3, 2, 0xAA, 0xBB, 0xCC}));
  EXPECT_EQ(encode_frame(FrameKind::Control, {}), (Bytes{0, 0, 0, 0, 1}));
}

TEST(Frame, RoundTripsEveryKindIncludingUnknownOnes) {
  for (std::uint8_t kind : {0, 1, 2, 3, 4, 9, 255}) {
    const Bytes payload = {kind, 1, 2};
    Bytes buffer = encode_frame(kind, payload);
    auto decoded = decode_frame(buffer);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::get<Frame>(*decoded), (Frame{kind, payload})) << int(kind);
    EXPECT_TRUE(buffer.empty());
  }
}

TEST(Frame, NeedsMoreUntilTheLastByteAndKeepsEveryByte) {
  const Bytes whole = encode_frame(FrameKind::Sound, Bytes(10, 7));
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    Bytes buffer(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    const Bytes before = buffer;
    auto decoded = decode_frame(buffer);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_TRUE(std::holds_alternative<NeedMore>(*decoded)) << cut;
    EXPECT_EQ(buffer, before);
  }
}

TEST(Frame, TwoFramesInOneBufferComeOutInOrder) {
  Bytes buffer = encode_frame(FrameKind::Control, Bytes{'{', '}'});
  const Bytes second = encode_frame(FrameKind::FileData, Bytes{1, 2, 3});
  buffer.insert(buffer.end(), second.begin(), second.end());
  buffer.push_back(0);  // start of a third frame's header

  auto first = decode_frame(buffer);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<Frame>(*first).payload, (Bytes{'{', '}'}));
  Bytes expected_rest = second;
  expected_rest.push_back(0);
  EXPECT_EQ(buffer, expected_rest);

  auto next = decode_frame(buffer);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(std::get<Frame>(*next), (Frame{3, {1, 2, 3}}));
  EXPECT_EQ(buffer, Bytes{0});
}

TEST(Frame, LimitIsCheckedOnTheHeaderAlone) {
  struct Case {
    std::uint32_t length;
    bool refused;
  };
  for (const Case c : {Case{67'108'864, false}, Case{67'108'865, true}, Case{0xFFFFFFFF, true}}) {
    Bytes buffer = header(c.length, 1);
    auto decoded = decode_frame(buffer);
    EXPECT_EQ(buffer, header(c.length, 1)) << "the buffer is left untouched";
    if (c.refused) {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().message(),
                "Malformed: a frame of " + std::to_string(c.length) + " bytes, over the 64 MiB limit");
    } else {
      ASSERT_TRUE(decoded.has_value());
      EXPECT_TRUE(std::holds_alternative<NeedMore>(*decoded));
    }
  }
}

TEST(Frame, PayloadAtTheLimitDecodes) {
  Bytes payload(kFrameLimit, 0x5A);
  Bytes buffer = encode_frame(FrameKind::FileData, payload);
  auto decoded = decode_frame(buffer);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::get<Frame>(*decoded).payload.size(), kFrameLimit);
  EXPECT_TRUE(buffer.empty());
}

// A whole frame whose payload the system has no memory for is refused as a
// value and left where it was; one that fits is cut as ever.
TEST(Frame, APayloadWithoutMemoryIsRefusedAndLeftInTheBuffer) {
  const Bytes payload(1000, 0x33);
  const Bytes whole = encode_frame(FrameKind::Control, payload);
  Bytes buffer = whole;
  {
    testing::PeerBufferBound bound(payload.size() - 1);
    auto refused = decode_frame(buffer);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ConnectionError(ConnectionError::OutOfMemory{}));
    EXPECT_EQ(buffer, whole);
  }
  testing::PeerBufferBound bound(payload.size());
  auto decoded = decode_frame(buffer);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(std::get<Frame>(*decoded).payload, payload);
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace pavrel::frame_test
