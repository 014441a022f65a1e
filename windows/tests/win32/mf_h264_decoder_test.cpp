// Windows' H.264 decoder transform under the real Media Foundation: a
// stream made at test time (30 pictures at 640 × 360, a key frame every 15,
// an access-unit delimiter before each) decodes into exactly the pictures
// that ffmpeg decodes from it. Under Wine the transform is GStreamer's,
// which gives its pictures a fixed number of packets late; the tests find
// that delay rather than assume it.

#include "pavrel/windows/win32/mf_h264_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>

#include "pavrel/core/pixels.hpp"
#include "pavrel/testing/h264_stream.hpp"
#include "pavrel/testing/win32/scripted_mf_transform.hpp"
#include "pavrel/windows/h264_encoder.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/media_foundation.hpp"
#include "pavrel/windows/win32/mf_transform.hpp"

namespace pavrel::win::mf_h264_decoder_test {
namespace {

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 360;
constexpr std::size_t kFrames = 30;
constexpr std::size_t kKeyInterval = 15;
constexpr std::size_t kFrameBytes = std::size_t{kWidth} * kHeight * 3 / 2;

struct Asset {
  Bytes stream;
  Bytes reference;  // kFrames NV12 frames
};

const Asset& asset() {
  static const Asset made = [] {
    const std::filesystem::path folder = PAVREL_H264_ASSET;
    Asset a;
    a.stream = testing::read_file(folder / "stream.h264").value_or(Bytes());
    a.reference = testing::read_file(folder / "reference.nv12").value_or(Bytes());
    return a;
  }();
  return made;
}

// Reference frame `index` as BGRA, its top-left `width` × `height`.
Bytes reference(std::size_t index, std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
  const std::span<const std::uint8_t> frame =
      std::span<const std::uint8_t>(asset().reference).subspan(index * kFrameBytes, kFrameBytes);
  const std::size_t luma = std::size_t{kWidth} * kHeight;
  Bytes out;
  EXPECT_TRUE(nv12_to_bgra(out, width, height, frame.first(luma), kWidth, frame.subspan(luma), kWidth));
  return out;
}

std::vector<VideoPacket> packets(std::uint32_t width = kWidth, std::uint32_t height = kHeight) {
  return testing::stream_packets(asset().stream, width, height);
}

// What each packet gave: a reference frame's number, -1 for nothing yet,
// -2 for trouble, -3 for a picture matching no reference frame.
constexpr int kNothing = -1;
constexpr int kTrouble = -2;
constexpr int kUnknown = -3;

class DecoderUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(asset().stream.empty()) << "the stream made by the test fixture is missing";
    ASSERT_EQ(asset().reference.size(), kFrames * kFrameBytes) << "the reference frames are missing";
    ASSERT_EQ(packets().size(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) expected_.push_back(reference(i));
  }

  // Decodes the packets and names what each gave.
  std::vector<int> run(const std::vector<VideoPacket>& fed, std::uint32_t width = kWidth,
                       std::uint32_t height = kHeight) {
    auto decoder = create_h264_decoder();
    EXPECT_TRUE(decoder.has_value()) << (decoder ? "" : decoder.error());
    if (!decoder) return {};
    std::vector<int> answers;
    for (const VideoPacket& packet : fed) {
      DecodeResult result = (*decoder)->decode(packet);
      if (std::holds_alternative<DecodeTrouble>(result)) {
        answers.push_back(kTrouble);
      } else if (std::holds_alternative<DecodeNothingYet>(result)) {
        answers.push_back(kNothing);
      } else {
        Picture& picture = std::get<Picture>(result);
        answers.push_back(identify(picture, width, height));
        (*decoder)->take_spare(std::move(picture.pixels));
      }
    }
    return answers;
  }

  int identify(const Picture& picture, std::uint32_t width, std::uint32_t height) {
    if (picture.width != width || picture.height != height) return kUnknown;
    for (std::size_t i = 0; i < kFrames; ++i) {
      const Bytes& wanted = width == kWidth && height == kHeight ? expected_[i] : cropped(i, width, height);
      if (picture.pixels == wanted) return static_cast<int>(i);
    }
    return kUnknown;
  }

  const Bytes& cropped(std::size_t index, std::uint32_t width, std::uint32_t height) {
    auto& held = cropped_[{width, index}];
    if (held.empty()) held = reference(index, width, height);
    return held;
  }

  std::vector<Bytes> expected_;
  std::map<std::pair<std::uint32_t, std::size_t>, Bytes> cropped_;
};

std::string shown(const std::vector<int>& answers) {
  std::string text;
  for (const int a : answers) text += (a == kNothing ? "." : a == kTrouble ? "!" : std::to_string(a)) + " ";
  return text;
}

// The frames given, in order, and the number of packets before the first.
struct Given {
  std::vector<int> frames;
  std::size_t first_at = 0;
};
Given given(const std::vector<int>& answers) {
  Given g{{}, answers.size()};
  for (std::size_t i = 0; i < answers.size(); ++i) {
    if (answers[i] < 0) continue;
    if (g.frames.empty()) g.first_at = i;
    g.frames.push_back(answers[i]);
  }
  return g;
}

TEST_F(DecoderUnderWine, FromTheFirstPacketEveryFrameComesInOrder) {
  const std::vector<int> answers = run(packets());
  SCOPED_TRACE(shown(answers));
  const Given g = given(answers);
  std::cout << "pictures start " << g.first_at << " packets late\n";
  for (const int a : answers) EXPECT_NE(a, kTrouble);
  for (const int a : answers) EXPECT_NE(a, kUnknown) << "a picture unlike every reference frame";
  ASSERT_GE(g.frames.size(), 23u);
  for (std::size_t i = 0; i < g.frames.size(); ++i) EXPECT_EQ(g.frames[i], static_cast<int>(i));
  // At most one picture per packet, after a fixed delay.
  for (std::size_t i = g.first_at; i < answers.size(); ++i) EXPECT_GE(answers[i], 0) << "packet " << i;
}

TEST_F(DecoderUnderWine, WithoutTheFirstKeyFrameTroubleUntilTheNext) {
  std::vector<VideoPacket> fed = packets();
  fed.erase(fed.begin());  // packets 1 to 29
  const std::vector<int> answers = run(fed);
  SCOPED_TRACE(shown(answers));
  for (std::size_t i = 0; i + 1 < kKeyInterval; ++i) EXPECT_EQ(answers[i], kTrouble) << "packet " << i + 1;
  const Given g = given(answers);
  ASSERT_FALSE(g.frames.empty());
  for (std::size_t i = 0; i < g.frames.size(); ++i) EXPECT_EQ(g.frames[i], static_cast<int>(kKeyInterval + i));
  for (std::size_t i = kKeyInterval - 1; i < answers.size(); ++i) EXPECT_NE(answers[i], kTrouble);
}

TEST_F(DecoderUnderWine, ASampleCutShortIsTroubleUntilTheNextKeyFrame) {
  std::vector<VideoPacket> fed = packets();
  constexpr std::size_t kCut = 5;
  // Its first unit's length now runs past the sample's end.
  ASSERT_GT(fed[kCut].sample.size(), 8u);
  fed[kCut].sample.resize(8);
  const std::vector<int> answers = run(fed);
  SCOPED_TRACE(shown(answers));
  for (std::size_t i = kCut; i < kKeyInterval; ++i) EXPECT_EQ(answers[i], kTrouble) << "packet " << i;
  std::vector<int> after;
  for (std::size_t i = kKeyInterval; i < answers.size(); ++i) {
    EXPECT_NE(answers[i], kTrouble) << "packet " << i;
    EXPECT_NE(answers[i], kUnknown) << "packet " << i;
    if (answers[i] >= 0) after.push_back(answers[i]);
  }
  // Pictures held from before the failure may come first; then every frame
  // from the key frame on, without a gap.
  for (std::size_t i = 1; i < after.size(); ++i) EXPECT_GT(after[i], after[i - 1]);
  const auto resumed = std::find(after.begin(), after.end(), static_cast<int>(kKeyInterval));
  ASSERT_NE(resumed, after.end()) << "the key frame's picture never came";
  for (auto it = resumed; it != after.end(); ++it) {
    EXPECT_EQ(*it, static_cast<int>(kKeyInterval + (it - resumed)));
  }
  for (auto it = after.begin(); it != resumed; ++it) EXPECT_LT(*it, static_cast<int>(kCut));
}

TEST_F(DecoderUnderWine, APacketSizeCropsAndAWidthOfZeroGivesNothing) {
  const std::vector<int> cropped = run(packets(320, 180), 320, 180);
  SCOPED_TRACE(shown(cropped));
  const Given g = given(cropped);
  ASSERT_GE(g.frames.size(), 23u);
  for (const int a : cropped) EXPECT_NE(a, kUnknown) << "not the top-left crop of a reference frame";
  for (std::size_t i = 0; i < g.frames.size(); ++i) EXPECT_EQ(g.frames[i], static_cast<int>(i));

  const std::vector<int> none = run(packets(0, kHeight));
  EXPECT_EQ(none, std::vector<int>(kFrames, kNothing)) << shown(none);
}

// What the host's encoder hands out, fed to Windows' decoder: a scripted
// encoder transform answers each picture with the stream's next access unit
// (every third split over two buffers), and the packets made of the
// encoder's outputs decode into ffmpeg's pictures, in order.
TEST_F(DecoderUnderWine, TheEncodersOutputsDecodeIntoTheStreamsPictures) {
  init_com();
  testing::ScriptedMfTransform transform;
  const EncoderParts parts{start_media_foundation, [&transform]() -> PlatformResult<std::unique_ptr<MediaTransform>> {
                             transform.AddRef();
                             return wrap_transform(ComPtr<IMFTransform>(&transform));
                           }};
  auto encoder = H264Encoder::create(parts, kWidth, kHeight, 2'000'000);
  ASSERT_TRUE(encoder.has_value()) << encoder.error();
  CapturedFrame picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.stride = std::uint64_t{kWidth} * 4;
  picture.bytes.assign(static_cast<std::size_t>(picture.stride) * kHeight, 0x80);
  const std::vector<Bytes> units = testing::access_units(asset().stream);
  ASSERT_EQ(units.size(), kFrames);
  std::vector<VideoPacket> fed;
  for (std::size_t i = 0; i < units.size(); ++i) {
    transform.outputs = {i % 3 == 1 ? testing::OutputRound::split_in_two(units[i])
                                    : testing::OutputRound::written(units[i])};
    auto encoded = (*encoder)->encode(picture, i % kKeyInterval == 0);
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    ASSERT_TRUE(encoded->has_value()) << "picture " << i;
    VideoPacket packet;
    packet.parameter_sets = (*encoded)->parameter_sets;
    packet.sample = (*encoded)->sample;
    packet.key_frame = (*encoded)->key_frame;
    packet.width = kWidth;
    packet.height = kHeight;
    packet.pts_micros = i;
    fed.push_back(std::move(packet));
  }
  encoder->reset();
  EXPECT_EQ(transform.references(), 1u);
  EXPECT_TRUE(fed == packets()) << "the encoder hands out what the stream holds";

  const std::vector<int> answers = run(fed);
  SCOPED_TRACE(shown(answers));
  for (const int a : answers) EXPECT_NE(a, kTrouble);
  for (const int a : answers) EXPECT_NE(a, kUnknown) << "a picture unlike every reference frame";
  const Given g = given(answers);
  ASSERT_GE(g.frames.size(), 23u);
  for (std::size_t i = 0; i < g.frames.size(); ++i) EXPECT_EQ(g.frames[i], static_cast<int>(i));
}

// Run by its own CTest entry, with GStreamer pointed at an empty plugin
// folder: the transform cannot be made. The test program's own entry leaves
// it out.
TEST(DecoderUnavailable, CreationSaysWhy) {
  ASSERT_NE(std::getenv("PAVREL_EXPECT_NO_H264_DECODER"), nullptr)
      << "run with GStreamer's plugins hidden (its own CTest entry, mf_h264_decoder_unavailable_test)";
  auto decoder = create_h264_decoder();
  ASSERT_FALSE(decoder.has_value());
  EXPECT_EQ(decoder.error(), "Windows' H.264 decoder isn't available: Call failed.");
}

}  // namespace
}  // namespace pavrel::win::mf_h264_decoder_test
