#include "pavrel/proto/media_packet.hpp"

#include <gtest/gtest.h>

#include "pavrel/testing/peer_buffer_bound.hpp"

namespace pavrel::media_packet_test {
namespace {

TEST(VideoPacket, SerializesTheHeaderBigEndian) {
  VideoPacket packet;
  packet.stream_id = 0x01020304;
  packet.key_frame = true;
  packet.pts_micros = 0x1122334455667788;
  packet.width = 1920;
  packet.height = 1080;
  packet.parameter_sets = {{0x67, 0xAA}, {0x68}};
  packet.sample = {0, 0, 0, 1, 0x65};
  const Bytes expected = {1, 2, 3, 4, 1, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 7, 0x80, 0, 0, 4, 0x38,
                          2, 0, 2, 0x67, 0xAA, 0, 1, 0x68, 0, 0, 0, 1, 0x65};
  auto bytes = packet.serialize();
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, expected);
  EXPECT_EQ(bytes->capacity(), expected.size());
  auto back = VideoPacket::parse(*bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, packet);
}

TEST(VideoPacket, RefusesParameterSetsTheFormatCannotHold) {
  VideoPacket too_many;
  too_many.parameter_sets.assign(256, Bytes{0x67});
  EXPECT_FALSE(too_many.serialize().has_value());
  too_many.parameter_sets.resize(255);
  EXPECT_TRUE(too_many.serialize().has_value());

  VideoPacket too_long;
  too_long.parameter_sets = {Bytes(65'536, 0x67)};
  EXPECT_FALSE(too_long.serialize().has_value());
  too_long.parameter_sets = {Bytes(65'535, 0x67)};
  auto bytes = too_long.serialize();
  ASSERT_TRUE(bytes.has_value());
  auto back = VideoPacket::parse(*bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->parameter_sets.at(0).size(), 65'535u);
}

TEST(VideoPacket, ParseFailsOnPayloadsCutShort) {
  Bytes header(22, 0);
  struct Case {
    const char* name;
    Bytes payload;
  };
  Bytes two_sets_one_present = header;
  two_sets_one_present[21] = 2;
  two_sets_one_present.insert(two_sets_one_present.end(), {0, 1, 0x67});
  Bytes half_length = header;
  half_length[21] = 1;
  half_length.push_back(0);
  Bytes short_set = header;
  short_set[21] = 1;
  short_set.insert(short_set.end(), {0, 3, 0x67, 0x68});
  const Case cases[] = {
      {"21 bytes", Bytes(21, 0)},
      {"two sets announced, one present", two_sets_one_present},
      {"half a length", half_length},
      {"set shorter than announced", short_set},
  };
  for (const Case& c : cases) {
    auto parsed = VideoPacket::parse(c.payload);
    ASSERT_FALSE(parsed.has_value()) << c.name;
    EXPECT_EQ(parsed.error().message(), "Malformed: a video packet cut short") << c.name;
  }
}

TEST(VideoPacket, OnlyKeyByteOneMeansKeyFrameAndEmptyPacketConvertsToNothing) {
  Bytes payload(22, 0);
  payload[4] = 2;
  auto parsed = VideoPacket::parse(payload);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_FALSE(parsed->key_frame);
  EXPECT_TRUE(parsed->parameter_sets.empty());
  EXPECT_TRUE(parsed->sample.empty());
  auto annex_b = video_sample_to_annex_b(*parsed);
  ASSERT_TRUE(annex_b.has_value());
  EXPECT_TRUE(annex_b->empty());
}

TEST(AnnexB, SampleConvertsWithStartCodesOrFailsWhenCutShort) {
  VideoPacket packet;
  packet.parameter_sets = {{0x67, 0xAA}};
  packet.sample = {0, 0, 0, 2, 0x65, 0xCC, 0, 0, 0, 1, 0x06};
  auto converted = video_sample_to_annex_b(packet);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(*converted, (Bytes{0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x65, 0xCC, 0, 0, 0, 1, 0x06}));

  for (Bytes sample : {Bytes{0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, Bytes{0, 0, 0, 1, 0x65, 0, 0}}) {
    packet.sample = sample;
    auto failed = video_sample_to_annex_b(packet);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "Malformed: a video sample cut short");
  }
}

// The copy is as large as the host's packet: memory the system refuses for
// it is an error value, as for the frame that brought the packet.
TEST(AnnexB, ACopyWithoutMemoryIsRefusedWithOurWords) {
  VideoPacket packet;
  packet.parameter_sets = {{0x67, 0xAA}};
  packet.sample = {0, 0, 0, 2, 0x65, 0xCC, 0, 0, 0, 1, 0x06};
  constexpr std::size_t kConverted = 17;
  {
    testing::PeerBufferBound bound(kConverted - 1);
    auto refused = video_sample_to_annex_b(packet);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), ConnectionError(ConnectionError::OutOfMemory{}));
    EXPECT_EQ(refused.error().message(), kOutOfMemoryText);
  }
  testing::PeerBufferBound bound(kConverted);
  auto converted = video_sample_to_annex_b(packet);
  ASSERT_TRUE(converted.has_value());
  EXPECT_EQ(converted->size(), kConverted);
}

TEST(AnnexB, SplitsEncoderOutput) {
  struct Case {
    const char* name;
    Bytes input;
    AnnexBSplit expected;
  };
  const Case cases[] = {
      {"key picture with delimiter and parameter sets",
       {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0xAA, 0, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x65, 0xCC, 0xDD},
       {{{0x67, 0xAA}, {0x68, 0xBB}}, {0, 0, 0, 3, 0x65, 0xCC, 0xDD}, true}},
      {"P picture", {0, 0, 0, 1, 0x41, 0x9A}, {{}, {0, 0, 0, 2, 0x41, 0x9A}, false}},
      {"no start code", {0x65, 0x01, 0x02}, {}},
      {"trailing zeros and an all-zero unit",
       {0xFF, 0, 0, 1, 0x41, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0x06, 0x05, 0, 0},
       {{}, {0, 0, 0, 2, 0x41, 0x01, 0, 0, 0, 2, 0x06, 0x05}, false}},
      {"empty input", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_annex_b(c.input), c.expected) << c.name;
}

TEST(AnnexB, SplitThenConvertGivesTheUnitsBack) {
  const Bytes input = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  const AnnexBSplit split = split_annex_b(input);
  VideoPacket packet;
  packet.parameter_sets = split.parameter_sets;
  packet.sample = split.sample;
  auto back = video_sample_to_annex_b(packet);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, input);
}

TEST(SoundPacket, RoundTripsAndRefusesShortPayloads) {
  const SoundPacket packet{7, 0xABCDEF01, {0xFC, 0xFF, 0xFE}};
  const Bytes bytes = packet.serialize();
  EXPECT_EQ(bytes, (Bytes{0, 0, 0, 7, 0xAB, 0xCD, 0xEF, 0x01, 0xFC, 0xFF, 0xFE}));
  auto back = SoundPacket::parse(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, packet);

  auto empty = SoundPacket::parse(Bytes(8, 0));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->opus.empty());

  auto cut = SoundPacket::parse(Bytes(7, 0));
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().message(), "Malformed: a sound packet cut short");
}

}  // namespace
}  // namespace pavrel::media_packet_test
