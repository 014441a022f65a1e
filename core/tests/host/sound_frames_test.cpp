#include "pavrel/core/host/sound_frames.hpp"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "pavrel/core/host/opus_encoder.hpp"

namespace pavrel::sound_frames_test {
namespace {

// A 440 Hz tone on both channels, continuing across calls; `phase` counts
// values, so a read may end between the left and the right sample.
std::vector<float> tone(std::size_t values, std::size_t& phase) {
  std::vector<float> out(values);
  for (auto& v : out) {
    const auto t = static_cast<double>(phase++ / 2) / kSoundRate;
    v = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440 * t));
  }
  return out;
}

std::vector<float> filled(std::size_t values, float v) { return std::vector<float>(values, v); }

// The viewer's side: a decoder as the sound player makes it.
class Decoder {
 public:
  Decoder() {
    int error = 0;
    state_ = opus_decoder_create(kSoundRate, kSoundChannels, &error);
    EXPECT_EQ(error, OPUS_OK);
  }
  ~Decoder() { opus_decoder_destroy(state_); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // Samples per channel, or libopus's error.
  int decode(const Bytes& packet, std::vector<float>& pcm) {
    pcm.assign(5760 * kSoundChannels, 0);
    return opus_decode_float(state_, packet.data(), static_cast<opus_int32>(packet.size()), pcm.data(), 5760, 0);
  }

 private:
  OpusDecoder* state_ = nullptr;
};

SoundFrames opus_frames(std::uint32_t stream_id) {
  auto encoder = new_opus_encoder();
  EXPECT_TRUE(encoder.has_value());
  return SoundFrames(stream_id, std::move(*encoder));
}

TEST(OpusEncoder, EncodesTenMillisecondFramesThatDecodeBack) {
  auto encoder = new_opus_encoder();
  ASSERT_TRUE(encoder.has_value());
  Decoder decoder;
  std::size_t phase = 0;
  std::vector<float> pcm;
  double energy = 0;
  for (int i = 0; i < 20; ++i) {
    const auto packet = encoder->encode(tone(kSoundFrameValues, phase));
    ASSERT_TRUE(packet.has_value()) << packet.error().message();
    ASSERT_FALSE(packet->empty());
    ASSERT_LE(packet->size(), kMaxOpusPacket);
    ASSERT_EQ(decoder.decode(*packet, pcm), 480);
    if (i >= 10) {
      for (std::size_t k = 0; k < kSoundFrameValues; ++k) energy += pcm[k] * pcm[k];
    }
  }
  // The tone survives the codec: its mean power is near 0.4^2 / 2.
  EXPECT_GT(energy / (10 * kSoundFrameValues), 0.04);
}

TEST(OpusEncoder, RefusesFramesOfAnyOtherLength) {
  auto encoder = new_opus_encoder();
  ASSERT_TRUE(encoder.has_value());
  for (const std::size_t n : {std::size_t{0}, std::size_t{480}, std::size_t{959}, std::size_t{961}, std::size_t{1920}}) {
    const auto packet = encoder->encode(filled(n, 0.5F));
    ASSERT_FALSE(packet.has_value());
    EXPECT_EQ(packet.error().message(), "Malformed: " + std::to_string(n) + " samples, where Opus packets here are 960");
  }
  // The encoder is still usable afterwards.
  EXPECT_TRUE(encoder->encode(filled(kSoundFrameValues, 0.5F)).has_value());
}

TEST(SoundFrames, SilenceThreshold) {
  struct Case {
    std::string name;
    float value;
    bool audible;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"zero", 0.0F, false},
      {"9e-7", 9e-7F, false},
      {"-9e-7", -9e-7F, false},
      {"1e-6", 1e-6F, true},
      {"-1e-6", -1e-6F, true},
      {"the float just below 1e-6", std::nextafter(1e-6F, 0.0F), false},
      {"NaN", nan, true},
      {"infinity", -inf, true},
  };
  for (const auto& c : cases) {
    for (const std::size_t where : {std::size_t{0}, std::size_t{481}, kSoundFrameValues - 1}) {
      auto frame = filled(kSoundFrameValues, 0.0F);
      frame[where] = c.value;
      EXPECT_EQ(is_audible(frame), c.audible) << c.name << " at " << where;
    }
  }
}

TEST(SoundFrames, CutsReadsIntoFramesAndKeepsTheRest) {
  auto frames = opus_frames(7);
  const std::atomic<bool> sending{true};
  std::size_t phase = 0;
  // 25 ms in one read: two frames, n and n + 1, and 480 values wait.
  auto packets = frames.feed(tone(2400, phase), sending);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].sequence, 0u);
  EXPECT_EQ(packets[1].sequence, 1u);
  EXPECT_EQ(packets[0].stream_id, 7u);
  EXPECT_EQ(frames.pending(), 480u);
  // 479 more complete nothing; one more completes the third frame.
  EXPECT_TRUE(frames.feed(tone(479, phase), sending).empty());
  EXPECT_EQ(frames.pending(), 959u);
  packets = frames.feed(tone(1, phase), sending);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].sequence, 2u);
  EXPECT_EQ(frames.pending(), 0u);
  EXPECT_TRUE(frames.feed({}, sending).empty());
  EXPECT_EQ(frames.sequence(), 3u);
}

TEST(SoundFrames, SilentFramesAreCountedButNotSent) {
  auto frames = opus_frames(1);
  const std::atomic<bool> sending{true};
  std::size_t phase = 0;
  auto samples = tone(kSoundFrameValues, phase);
  const auto silence = filled(kSoundFrameValues, 0.0F);
  samples.insert(samples.end(), silence.begin(), silence.end());
  const auto more = tone(kSoundFrameValues, phase);
  samples.insert(samples.end(), more.begin(), more.end());
  const auto packets = frames.feed(samples, sending);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].sequence, 0u);
  EXPECT_EQ(packets[1].sequence, 2u);

  // A frame whose only sound is 1e-6 is sent; one whose loudest is 9e-7 is not.
  auto faint = filled(kSoundFrameValues, 0.0F);
  faint[100] = 1e-6F;
  auto fainter = filled(kSoundFrameValues, 9e-7F);
  ASSERT_EQ(frames.feed(faint, sending).size(), 1u);
  EXPECT_TRUE(frames.feed(fainter, sending).empty());
  EXPECT_EQ(frames.sequence(), 5u);
}

TEST(SoundFrames, EveryPacketDecodesToTenMilliseconds) {
  auto frames = opus_frames(3);
  const std::atomic<bool> sending{true};
  Decoder decoder;
  std::vector<float> pcm;
  std::size_t phase = 0;
  std::size_t decoded = 0;
  // Reads of uneven sizes, as a capture delivers them.
  for (const std::size_t n : {100u, 2400u, 960u, 7u, 3000u, 1913u}) {
    for (const auto& packet : frames.feed(tone(n, phase), sending)) {
      ASSERT_LE(packet.opus.size(), kMaxOpusPacket);
      EXPECT_EQ(decoder.decode(packet.opus, pcm), 480);
      ++decoded;
    }
  }
  EXPECT_EQ(decoded, (100 + 2400 + 960 + 7 + 3000 + 1913) / kSoundFrameValues);
}

TEST(SoundFrames, NotSendingStillCounts) {
  auto frames = opus_frames(1);
  std::atomic<bool> sending{false};
  std::size_t phase = 0;
  EXPECT_TRUE(frames.feed(tone(3 * kSoundFrameValues, phase), sending).empty());
  sending = true;
  const auto packets = frames.feed(tone(kSoundFrameValues, phase), sending);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].sequence, 3u) << "the first packet after taking over carries the current count";
}

TEST(SoundFrames, NanIsEncodedWithoutHarm) {
  auto frames = opus_frames(1);
  const std::atomic<bool> sending{true};
  Decoder decoder;
  std::vector<float> pcm;
  const auto nan = filled(kSoundFrameValues, std::numeric_limits<float>::quiet_NaN());
  const auto packets = frames.feed(nan, sending);
  // libopus decides what a NaN frame becomes; it must not stop the stream.
  for (const auto& p : packets) EXPECT_EQ(decoder.decode(p.opus, pcm), 480);
  std::size_t phase = 0;
  const auto after = frames.feed(tone(kSoundFrameValues, phase), sending);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].sequence, 1u);
  EXPECT_EQ(decoder.decode(after[0].opus, pcm), 480);
}

TEST(SoundFrames, AFailedEncodingIsDroppedAndTheCountGoesOn) {
  int calls = 0;
  SoundFrames frames(1, [&calls](std::span<const float>) -> ConnResult<Bytes> {
    if (++calls == 2) return std::unexpected(ConnectionError::Malformed{"libopus couldn't encode (-3)"});
    return Bytes{0xAB};
  });
  const std::atomic<bool> sending{true};
  const auto packets = frames.feed(filled(3 * kSoundFrameValues, 0.25F), sending);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets[0].sequence, 0u);
  EXPECT_EQ(packets[1].sequence, 2u);
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace pavrel::sound_frames_test
