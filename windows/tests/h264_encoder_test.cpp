#include "pavrel/windows/h264_encoder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pavrel/testing/scripted_transform.hpp"

namespace pavrel::win::h264_encoder_test {
namespace {

using testing::scripted_transform_maker;
using testing::TransformAnswer;
using testing::TransformScript;
using Calls = std::vector<std::string>;
using Setting = std::pair<CodecSetting, CodecValue>;

CapturedFrame grey(std::uint32_t width, std::uint32_t height) {
  return CapturedFrame{Bytes(std::size_t{width} * 4 * height, 0x80), std::uint64_t{width} * 4, width, height};
}

// One coded picture: a sequence and a picture parameter set, then an IDR
// slice (or a plain slice), as an encoder writes them.
Bytes annex_b(bool key, std::uint8_t mark) {
  Bytes bytes;
  if (key) bytes.insert(bytes.end(), {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x1F, 0, 0, 0, 1, 0x68, 0xEE, 0x3C});
  bytes.insert(bytes.end(), {0, 0, 0, 1, static_cast<std::uint8_t>(key ? 0x65 : 0x41), mark, 0x11});
  return bytes;
}

struct Encoder {
  std::shared_ptr<TransformScript> script = std::make_shared<TransformScript>();
  std::optional<std::string> maker_refusal;
  PlatformResult<void> media = {};
  int media_starts = 0;

  PlatformResult<std::unique_ptr<H264Encoder>> create(std::uint32_t width = 64, std::uint32_t height = 48,
                                                      std::uint32_t rate = 3'000'000) {
    EncoderParts parts{[this]() {
                         ++media_starts;
                         return media;
                       },
                       scripted_transform_maker(script, maker_refusal)};
    return H264Encoder::create(parts, width, height, rate);
  }

  std::unique_ptr<H264Encoder> made(std::uint32_t width = 64, std::uint32_t height = 48) {
    auto encoder = create(width, height);
    EXPECT_TRUE(encoder.has_value());
    return encoder ? std::move(*encoder) : nullptr;
  }
};

TEST(H264EncoderCreate, SetsTheTransformUpInOrder) {
  Encoder encoder;
  auto made = encoder.create(1280, 720, 7'000'000);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(encoder.script->settings,
            (std::vector<Setting>{{CodecSetting::low_latency, {kVariantBool, 1}},
                                  {CodecSetting::b_picture_count, {kVariantUint32, 0}},
                                  {CodecSetting::gop_size, {kVariantUint32, 7200}},
                                  {CodecSetting::rate_control_mode, {kVariantUint32, 0}},
                                  {CodecSetting::mean_bit_rate, {kVariantUint32, 7'000'000}}}));
  EXPECT_EQ(encoder.script->output_types,
            (std::vector<VideoType>{VideoType{VideoFormat::h264, 1280, 720, 7'000'000u, 100u}}));
  EXPECT_EQ(encoder.script->input_types,
            (std::vector<VideoType>{VideoType{VideoFormat::nv12, 1280, 720, std::nullopt, std::nullopt}}));
  EXPECT_EQ(encoder.script->messages,
            (std::vector<TransformMessage>{TransformMessage::begin_streaming, TransformMessage::start_of_stream}));
  EXPECT_EQ(encoder.script->calls, (Calls{"codec", "codec", "codec", "codec", "codec", "output type", "input type",
                                          "message", "message", "stream info"}));
}

TEST(H264EncoderCreate, WithoutTheCodecInterfaceNothingIsSetAndNothingFails) {
  Encoder encoder;
  encoder.script->codec_api = false;
  auto made = encoder.made();
  ASSERT_NE(made, nullptr);
  made->set_bitrate(5'000'000);
  ASSERT_TRUE(made->encode(grey(64, 48), true).has_value());
  EXPECT_TRUE(encoder.script->settings.empty());
  EXPECT_EQ(std::count(encoder.script->calls.begin(), encoder.script->calls.end(), "codec"), 0);
}

TEST(H264EncoderCreate, RefusedSettingsAreIgnored) {
  Encoder encoder;
  encoder.script->codec_error = "The parameter is incorrect.";
  EXPECT_TRUE(encoder.create().has_value());
  EXPECT_EQ(encoder.script->settings.size(), 5u) << "every setting is still tried";
}

TEST(H264EncoderCreate, EachStepRefusedWithItsText) {
  struct Case {
    const char* what;
    std::function<void(Encoder&)> refuse;
    std::string error;
  } const cases[] = {
      {"Media Foundation", [](Encoder& e) { e.media = std::unexpected(std::string("Not implemented")); },
       "Not implemented"},
      {"no encoder", [](Encoder& e) { e.maker_refusal = "0x80040154"; },
       "Windows' H.264 encoder isn't available: 0x80040154"},
      {"output type refused", [](Encoder& e) { e.script->output_type_error = TypeFailure{true, "0xC00D36B4"}; },
       "H.264 output: 0xC00D36B4"},
      {"output type not made", [](Encoder& e) { e.script->output_type_error = TypeFailure{false, "Out of memory."}; },
       "Out of memory."},
      {"input type refused", [](Encoder& e) { e.script->input_type_error = TypeFailure{true, "0xC00D36B4"}; },
       "NV12 input: 0xC00D36B4"},
      {"input type not made", [](Encoder& e) { e.script->input_type_error = TypeFailure{false, "Out of memory."}; },
       "Out of memory."},
      {"a message", [](Encoder& e) { e.script->message_error = "Unspecified error"; }, "Unspecified error"},
      {"stream information", [](Encoder& e) { e.script->info_error = "Unspecified error"; }, "Unspecified error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Encoder encoder;
    c.refuse(encoder);
    auto made = encoder.create();
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), c.error);
  }
}

TEST(H264EncoderCreate, OutputBufferSize) {
  struct Case {
    std::uint32_t width, height, stream_size;
    std::uint32_t expected;
  } const cases[] = {
      {64, 48, 0, 1'048'576},
      {64, 48, 2'000'000, 2'000'000},
      {1920, 1080, 0, 3'110'400},
      {3840, 2160, 4'000'000, 12'441'600},
      {40'000, 40'000, 0, 252'516'352},  // 32-bit arithmetic, as the transform's sizes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Encoder encoder;
    encoder.script->info.buffer_size = c.stream_size;
    auto made = encoder.made(c.width, c.height);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->output_buffer_size(), c.expected);
  }
}

TEST(H264EncoderCreate, MediaFoundationStartsOnceForEveryThread) {
  StartOnce once;
  std::atomic<int> starts = 0;
  std::vector<PlatformResult<void>> results(8);
  {
    std::vector<std::jthread> threads;
    for (auto& result : results) {
      threads.emplace_back([&] {
        result = once.run([&]() -> PlatformResult<void> {
          ++starts;
          return std::unexpected(std::string("Not implemented"));
        });
      });
    }
  }
  EXPECT_EQ(starts.load(), 1);
  for (const auto& result : results) EXPECT_EQ(result, PlatformResult<void>(std::unexpected(std::string("Not implemented"))));

  // A later creation fails at once with the kept message.
  Encoder encoder;
  EncoderParts parts{[&] { return once.run([&]() -> PlatformResult<void> { ++starts; return {}; }); },
                     scripted_transform_maker(encoder.script)};
  auto made = H264Encoder::create(parts, 64, 48, 3'000'000);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Not implemented");
  EXPECT_EQ(starts.load(), 1);
  EXPECT_TRUE(encoder.script->calls.empty());
}

TEST(H264Encode, ThePictureSizeAfterRoundingDown) {
  struct Case {
    const char* what;
    CapturedFrame frame;
    std::uint32_t encoder_width, encoder_height;
    std::optional<std::string> error;
  } const cases[] = {
      {"odd sides round down", grey(1281, 721), 1280, 720, std::nullopt},
      {"another size", grey(1281, 721), 1920, 1080, "a 1280x720 picture for a 1920x1080 encoder"},
      {"a picture that cannot be converted counts as empty",
       CapturedFrame{Bytes(10), 256, 64, 48}, 64, 48, "a 0x0 picture for a 64x48 encoder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Encoder encoder;
    auto made = encoder.made(c.encoder_width, c.encoder_height);
    ASSERT_NE(made, nullptr);
    auto coded = made->encode(c.frame, false);
    if (c.error) {
      ASSERT_FALSE(coded.has_value());
      EXPECT_EQ(coded.error(), *c.error);
      EXPECT_TRUE(encoder.script->fed.empty()) << "nothing fed";
      EXPECT_EQ(made->frame_index(), 0u);
    } else {
      ASSERT_TRUE(coded.has_value());
      ASSERT_EQ(encoder.script->fed.size(), 1u);
      EXPECT_EQ(encoder.script->fed[0].size, std::size_t{c.encoder_width} * c.encoder_height * 3 / 2);
    }
  }
}

TEST(H264Encode, EveryPictureCountsAsOneSixtiethOfASecond) {
  Encoder encoder;
  auto made = encoder.made();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(made->encode(grey(64, 48), false).has_value());
  ASSERT_EQ(encoder.script->fed.size(), 10u);
  EXPECT_EQ(encoder.script->fed[0].timing, (SampleTiming{0, 166'667}));
  EXPECT_EQ(encoder.script->fed[1].timing, (SampleTiming{166'667, 166'667}));
  EXPECT_EQ(encoder.script->fed[9].timing, (SampleTiming{1'500'003, 166'667}));
  for (const auto& input : encoder.script->fed) {
    EXPECT_FALSE(input.clean_point);
    EXPECT_EQ(input.feeds, 1);
  }
  // Every round offers a new buffer of the encoder's size.
  for (const auto& round : encoder.script->rounds) {
    EXPECT_EQ(round.buffer_size, std::optional<std::uint32_t>(made->output_buffer_size()));
    EXPECT_EQ(round.access, OutputAccess::contiguous);
  }
}

TEST(H264Encode, AKeyFrameIsForcedBeforeTheInput) {
  Encoder encoder;
  auto made = encoder.made();
  encoder.script->calls.clear();
  ASSERT_TRUE(made->encode(grey(64, 48), true).has_value());
  EXPECT_EQ(encoder.script->calls, (Calls{"codec", "make input", "input", "output"}));
  EXPECT_EQ(encoder.script->settings.back(), (Setting{CodecSetting::force_key_frame, {kVariantUint32, 1}}));
  encoder.script->calls.clear();
  ASSERT_TRUE(made->encode(grey(64, 48), false).has_value());
  EXPECT_EQ(encoder.script->calls, (Calls{"make input", "input", "output"}));
}

TEST(H264Encode, OutputsAreHandedOutOldestFirstEachOnce) {
  Encoder encoder;
  auto made = encoder.made();
  encoder.script->outputs = {TransformAnswer::sample(annex_b(true, 1)), TransformAnswer::sample(annex_b(false, 2))};
  auto first = made->encode(grey(64, 48), true);
  ASSERT_TRUE(first && *first);
  const EncodedFrame key{{Bytes{0x67, 0x64, 0x00, 0x1F}, Bytes{0x68, 0xEE, 0x3C}}, Bytes{0, 0, 0, 3, 0x65, 1, 0x11},
                         true};
  EXPECT_EQ(**first, key);
  auto second = made->encode(grey(64, 48), false);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, (EncodedFrame{{}, Bytes{0, 0, 0, 3, 0x41, 2, 0x11}, false}));
  auto none = made->encode(grey(64, 48), false);
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value()) << "no output is no error";
}

TEST(H264Encode, AStreamChangeSetsTheOfferedTypeAndGoesOn) {
  Encoder encoder;
  auto made = encoder.made();
  encoder.script->outputs = {TransformAnswer::stream_change(), TransformAnswer::sample(annex_b(true, 1))};
  auto coded = made->encode(grey(64, 48), true);
  ASSERT_TRUE(coded && *coded);
  EXPECT_EQ(encoder.script->offered_set, std::vector<std::uint32_t>{0});
  EXPECT_EQ(encoder.script->rounds.size(), 3u);

  encoder.script->outputs = {TransformAnswer::stream_change()};
  encoder.script->set_offered_error = "0xC00D36B4";
  auto refused = made->encode(grey(64, 48), false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Encoding: 0xC00D36B4");
}

TEST(H264Encode, FailuresAndWhatTheyKeep) {
  struct Case {
    const char* what;
    std::function<void(TransformScript&)> script;
    std::string error;
    std::uint64_t index_after;
  } const cases[] = {
      {"the input sample cannot be made", [](TransformScript& s) { s.make_input_error = "Out of memory."; },
       "Out of memory.", 0},
      {"input refused", [](TransformScript& s) { s.inputs = {TransformAnswer::failure("Unspecified error")}; },
       "Encoding: Unspecified error", 1},
      {"input not accepted", [](TransformScript& s) { s.inputs = {TransformAnswer::not_accepting()}; },
       "Encoding: The transform cannot accept more input.", 1},
      {"output failed", [](TransformScript& s) { s.outputs = {TransformAnswer::failure("Unspecified error")}; },
       "Encoding: Unspecified error", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Encoder encoder;
    auto made = encoder.made();
    c.script(*encoder.script);
    auto coded = made->encode(grey(64, 48), false);
    ASSERT_FALSE(coded.has_value());
    EXPECT_EQ(coded.error(), c.error);
    EXPECT_EQ(made->frame_index(), c.index_after);
  }
}

TEST(H264Encode, AnOutputKeptAcrossAFailureComesNext) {
  Encoder encoder;
  auto made = encoder.made();
  encoder.script->outputs = {TransformAnswer::sample(annex_b(true, 1)), TransformAnswer::failure("Unspecified error")};
  auto failed = made->encode(grey(64, 48), true);
  ASSERT_FALSE(failed.has_value());
  encoder.script->outputs = {TransformAnswer::sample(annex_b(false, 2))};
  auto next = made->encode(grey(64, 48), false);
  ASSERT_TRUE(next && *next);
  EXPECT_TRUE((*next)->key_frame) << "the kept output first";
  auto after = made->encode(grey(64, 48), false);
  ASSERT_TRUE(after && *after);
  EXPECT_FALSE((*after)->key_frame);
}

TEST(H264Encode, SetBitrateChangesTheMeanRate) {
  Encoder encoder;
  auto made = encoder.made();
  encoder.script->codec_error = "The parameter is incorrect.";
  made->set_bitrate(12'000'000);
  EXPECT_EQ(encoder.script->settings.back(), (Setting{CodecSetting::mean_bit_rate, {kVariantUint32, 12'000'000}}));
}

}  // namespace
}  // namespace pavrel::win::h264_encoder_test
