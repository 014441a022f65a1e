#include "pavrel/windows/media_foundation_h264_decoder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "pavrel/core/pixels.hpp"
#include "pavrel/testing/scripted_transform.hpp"

namespace pavrel::win::media_foundation_h264_decoder_test {
namespace {

using testing::scripted_transform_maker;
using testing::TransformAnswer;
using testing::TransformScript;
using Calls = std::vector<std::string>;
using Setting = std::pair<CodecSetting, CodecValue>;

constexpr OfferedType kOther{VideoFormat::other, 16, 8, 16};
constexpr OfferedType kNv12{VideoFormat::nv12, 16, 8, 16};

// An NV12 picture of `stride`-byte rows, `rows` luma rows high, every byte
// telling its place so that a wrong row or column shows.
Bytes nv12(std::uint32_t stride, std::uint32_t rows, std::uint8_t seed = 0) {
  Bytes bytes(std::size_t{stride} * rows * 3 / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / stride);
  return bytes;
}

// What the decoder must answer for the top-left `width` × `height` of a
// plain NV12 buffer.
Picture expected(const Bytes& buffer, std::uint32_t stride, std::uint32_t rows, std::uint32_t width,
                 std::uint32_t height, std::size_t first_line = 0) {
  const std::span<const std::uint8_t> all(buffer);
  const std::size_t luma = std::size_t{stride} * rows;
  Bytes out;
  EXPECT_TRUE(nv12_to_bgra(out, width, height, all.subspan(first_line, luma), stride,
                           all.subspan(first_line + luma), stride));
  return Picture{std::move(out), width, height};
}

VideoPacket packet(bool key, std::uint32_t width = 16, std::uint32_t height = 8) {
  VideoPacket p;
  p.key_frame = key;
  p.width = width;
  p.height = height;
  if (key) p.parameter_sets = {Bytes{0x67, 0x64, 0x00, 0x1F}, Bytes{0x68, 0xEE}};
  p.sample = {0, 0, 0, 2, static_cast<std::uint8_t>(key ? 0x65 : 0x41), 0x88};
  return p;
}

VideoPacket cut_short(bool key) {
  VideoPacket p = packet(key);
  p.sample = {0, 0, 0, 9, 0x65};
  return p;
}

bool is_trouble(const DecodeResult& r) { return std::holds_alternative<DecodeTrouble>(r); }
bool is_nothing(const DecodeResult& r) { return std::holds_alternative<DecodeNothingYet>(r); }

void expect_picture(const DecodeResult& result, const Picture& wanted) {
  const auto* picture = std::get_if<Picture>(&result);
  ASSERT_NE(picture, nullptr) << "no picture";
  EXPECT_EQ(picture->width, wanted.width);
  EXPECT_EQ(picture->height, wanted.height);
  EXPECT_TRUE(picture->pixels == wanted.pixels) << "pixels differ";
}

struct Decoder {
  Decoder() { script->offered = {kOther, kOther, kNv12}; }

  std::expected<std::unique_ptr<MediaFoundationH264Decoder>, std::string> create() {
    DecoderParts parts{[this]() {
                         ++media_starts;
                         return media;
                       },
                       scripted_transform_maker(script, maker_refusal)};
    return MediaFoundationH264Decoder::create(parts);
  }

  std::unique_ptr<MediaFoundationH264Decoder> made() {
    auto decoder = create();
    EXPECT_TRUE(decoder.has_value()) << (decoder ? "" : decoder.error());
    return decoder ? std::move(*decoder) : nullptr;
  }

  std::shared_ptr<TransformScript> script = std::make_shared<TransformScript>();
  std::optional<std::string> maker_refusal;
  PlatformResult<void> media = {};
  int media_starts = 0;
};

TEST(H264DecoderCreate, SetsTheTransformUpInOrder) {
  Decoder d;
  auto made = d.made();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(d.media_starts, 1);
  EXPECT_EQ(d.script->calls, (Calls{"attribute", "codec", "input type", "offered type", "offered type",
                                    "offered type", "set offered type", "stream info", "message", "message"}));
  EXPECT_EQ(d.script->low_latency_attributes, 1);
  EXPECT_EQ(d.script->settings, (std::vector<Setting>{{CodecSetting::low_latency, {kVariantBool, 1}}}));
  EXPECT_EQ(d.script->input_types,
            (std::vector<VideoType>{VideoType{VideoFormat::h264, 0, 0, std::nullopt, std::nullopt}}))
      << "no frame size: the stream brings it";
  EXPECT_EQ(d.script->offered_set, (std::vector<std::uint32_t>{2})) << "NV12 is the third offered";
  EXPECT_EQ(d.script->messages,
            (std::vector<TransformMessage>{TransformMessage::begin_streaming, TransformMessage::start_of_stream}));
  EXPECT_EQ(made->width(), 16u);
  EXPECT_EQ(made->height(), 8u);
  EXPECT_EQ(made->stride(), 16u);
  EXPECT_EQ(made->output_buffer_size(), 16u * 8u * 3u / 2u);
  EXPECT_FALSE(made->provides_samples());
  EXPECT_EQ(made->frame_index(), 0u);
}

TEST(H264DecoderCreate, LowLatencyPresentAbsentOrRefusedNeverStopsIt) {
  struct Case {
    const char* name;
    std::function<void(TransformScript&)> set;
    std::size_t codec_calls;
  } const cases[] = {
      {"both present", [](TransformScript&) {}, 1},
      {"no codec interface", [](TransformScript& s) { s.codec_api = false; }, 0},
      {"codec interface refuses", [](TransformScript& s) { s.codec_error = "The parameter is incorrect."; }, 1},
      {"attribute store refuses", [](TransformScript& s) { s.attribute_error = "Not implemented"; }, 1},
      {"neither",
       [](TransformScript& s) {
         s.codec_api = false;
         s.attribute_error = "No such interface supported";
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    c.set(*d.script);
    auto made = d.made();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<std::size_t>(std::count(d.script->calls.begin(), d.script->calls.end(), "codec")),
              c.codec_calls);
    EXPECT_EQ(d.script->low_latency_attributes, 1);
  }
}

TEST(H264DecoderCreate, EachStepRefusedWithItsText) {
  struct Case {
    const char* what;
    std::function<void(Decoder&)> refuse;
    std::string error;
  } const cases[] = {
      {"Media Foundation", [](Decoder& d) { d.media = std::unexpected(std::string("Not implemented")); },
       "Not implemented"},
      {"no decoder", [](Decoder& d) { d.maker_refusal = "Call failed."; },
       "Windows' H.264 decoder isn't available: Call failed."},
      {"input type refused", [](Decoder& d) { d.script->input_type_error = TypeFailure{true, "0xC00D36B4"}; },
       "H.264 input: 0xC00D36B4"},
      {"input type not made", [](Decoder& d) { d.script->input_type_error = TypeFailure{false, "Out of memory."}; },
       "Out of memory."},
      {"no NV12 offered", [](Decoder& d) { d.script->offered = {kOther, kOther}; }, "NV12 output: No more types"},
      {"nothing offered", [](Decoder& d) { d.script->offered.clear(); }, "NV12 output: No more types"},
      {"NV12 refused", [](Decoder& d) { d.script->set_offered_error = "0xC00D36B4"; }, "NV12 output: 0xC00D36B4"},
      {"stream information", [](Decoder& d) { d.script->info_error = "Unspecified error"; },
       "NV12 output: Unspecified error"},
      {"a message", [](Decoder& d) { d.script->message_error = "Unspecified error"; }, "Unspecified error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Decoder d;
    c.refuse(d);
    auto made = d.create();
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), c.error);
  }
}

TEST(H264DecoderCreate, NegotiatedGeometry) {
  struct Case {
    const char* name;
    OfferedType nv12;
    StreamInfo info;
    std::uint32_t width, height, stride, buffer_size;
    bool provides;
  } const cases[] = {
      {"as offered", {VideoFormat::nv12, 640, 368, 640}, {0, 0x7}, 640, 368, 640, 353'280, false},
      {"padded rows", {VideoFormat::nv12, 640, 368, 704}, {0, 0}, 640, 368, 704, 388'608, false},
      {"stride missing", {VideoFormat::nv12, 640, 368, std::nullopt}, {0, 0}, 640, 368, 640, 353'280, false},
      {"stride negative", {VideoFormat::nv12, 640, 368, -704}, {0, 0}, 640, 368, 704, 388'608, false},
      {"no frame size", {VideoFormat::nv12, 0, 0, std::nullopt}, {0, 0}, 0, 0, 0, 0, false},
      {"the stream's size larger", {VideoFormat::nv12, 640, 368, 640}, {1'000'000, 0}, 640, 368, 640, 1'000'000,
       false},
      {"provides samples", {VideoFormat::nv12, 640, 368, 640}, {0, kProvidesSamples}, 640, 368, 640, 353'280, true},
      {"can provide samples", {VideoFormat::nv12, 640, 368, 640}, {0, kCanProvideSamples}, 640, 368, 640, 353'280,
       true},
      {"32-bit arithmetic", {VideoFormat::nv12, 40'000, 40'000, 40'000}, {0, 0}, 40'000, 40'000, 40'000,
       252'516'352, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    d.script->offered = {kOther, kOther, c.nv12};
    d.script->info = c.info;
    auto made = d.made();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->width(), c.width);
    EXPECT_EQ(made->height(), c.height);
    EXPECT_EQ(made->stride(), c.stride);
    EXPECT_EQ(made->output_buffer_size(), c.buffer_size);
    EXPECT_EQ(made->provides_samples(), c.provides);

    // The round offers a buffer of that size, or none.
    d.script->outputs = {TransformAnswer::need_more_input()};
    EXPECT_TRUE(is_nothing(made->decode(packet(true))));
    ASSERT_EQ(d.script->rounds.size(), 1u);
    EXPECT_EQ(d.script->rounds[0].access, OutputAccess::first_buffer);
    EXPECT_EQ(d.script->rounds[0].buffer_size,
              c.provides ? std::nullopt : std::optional<std::uint32_t>(c.buffer_size));
  }
}

TEST(H264Decoder, WaitsForAKeyFrameWithoutTouchingTheTransform) {
  Decoder d;
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  const Calls at_creation = d.script->calls;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(is_trouble(decoder->decode(packet(false))));
  EXPECT_EQ(d.script->calls, at_creation) << "no call for a packet before the key frame";
  EXPECT_EQ(decoder->frame_index(), 0u) << "refused packets take no index";

  const Bytes frame = nv12(16, 8);
  d.script->outputs = {TransformAnswer::sample(frame)};
  expect_picture(decoder->decode(packet(true)), expected(frame, 16, 8, 16, 8));
  ASSERT_EQ(d.script->fed.size(), 1u);
  EXPECT_TRUE(d.script->fed[0].clean_point);
  EXPECT_EQ(d.script->fed[0].size, 4u + 4 + 4 + 2 + 4 + 2) << "parameter sets and the sample, as Annex B";
  EXPECT_EQ(d.script->fed[0].timing, (SampleTiming{0, kSampleDuration}));

  // The next packet needs no key frame; with no picture out it is nothing yet.
  EXPECT_TRUE(is_nothing(decoder->decode(packet(false))));
  ASSERT_EQ(d.script->fed.size(), 2u);
  EXPECT_FALSE(d.script->fed[1].clean_point);
  EXPECT_EQ(d.script->fed[1].timing, (SampleTiming{kSampleDuration, kSampleDuration}));
}

TEST(H264Decoder, PicturesAreCroppedToThePacketAndNeverEnlarged) {
  struct Case {
    const char* name;
    std::uint32_t packet_width, packet_height;
    std::uint32_t width, height;  // 0: none
  } const cases[] = {
      {"same size", 16, 8, 16, 8},
      {"cropped at the bottom", 16, 6, 16, 6},
      {"cropped at the right", 10, 8, 10, 8},
      {"odd size", 15, 7, 15, 7},
      {"larger packet", 1920, 1080, 16, 8},
      {"width 0", 0, 8, 0, 0},
      {"height 0", 16, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    auto decoder = d.made();
    ASSERT_NE(decoder, nullptr);
    const Bytes frame = nv12(16, 8);
    d.script->outputs = {TransformAnswer::sample(frame), TransformAnswer::need_more_input()};
    const DecodeResult result = decoder->decode(packet(true, c.packet_width, c.packet_height));
    EXPECT_TRUE(d.script->outputs.empty()) << "drained either way";
    if (c.width == 0) {
      EXPECT_TRUE(is_nothing(result));
      continue;
    }
    expect_picture(result, expected(frame, 16, 8, c.width, c.height));
  }
}

TEST(H264Decoder, DrainAnswersTheLastPictureAndKeepsGoingPastEmptyRounds) {
  Decoder d;
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  const Bytes first = nv12(16, 8, 1);
  const Bytes second = nv12(16, 8, 2);
  d.script->outputs = {TransformAnswer::sample(first), TransformAnswer::no_sample(), TransformAnswer::sample(second)};
  expect_picture(decoder->decode(packet(true)), expected(second, 16, 8, 16, 8));
  EXPECT_EQ(d.script->rounds.size(), 4u) << "until the transform needs more input";
}

TEST(H264Decoder, InputRefusedWhilePicturesWaitDropsThemAndFeedsTheSameSampleAgain) {
  Decoder d;
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  d.script->outputs = {TransformAnswer::sample(nv12(16, 8, 1))};
  EXPECT_TRUE(is_nothing(decoder->decode(packet(true, 0, 0))));
  // Pictures wait in the transform: the input is refused once.
  d.script->inputs = {TransformAnswer::not_accepting()};
  const Bytes waiting = nv12(16, 8, 3);
  const Bytes fresh = nv12(16, 8, 4);
  d.script->outputs = {TransformAnswer::sample(waiting), TransformAnswer::need_more_input(),
                       TransformAnswer::sample(fresh)};
  expect_picture(decoder->decode(packet(false)), expected(fresh, 16, 8, 16, 8));
  ASSERT_EQ(d.script->fed.size(), 2u) << "one sample made";
  EXPECT_EQ(d.script->fed[1].feeds, 2) << "fed again";
  EXPECT_EQ(d.script->fed[1].timing, (SampleTiming{kSampleDuration, kSampleDuration})) << "with its own time";
  EXPECT_EQ(decoder->frame_index(), 2u);
}

TEST(H264Decoder, FailuresFlushAndWaitForTheNextKeyFrame) {
  struct Case {
    const char* name;
    std::function<void(TransformScript&)> fail;
    bool cut_short;
  } const cases[] = {
      {"sample cut short", [](TransformScript&) {}, true},
      {"sample not made", [](TransformScript& s) { s.make_input_error = "Out of memory."; }, false},
      {"input failed", [](TransformScript& s) { s.inputs = {TransformAnswer::failure("Unspecified error")}; }, false},
      {"retry refused too",
       [](TransformScript& s) { s.inputs = {TransformAnswer::not_accepting(), TransformAnswer::not_accepting()}; },
       false},
      {"retry failed",
       [](TransformScript& s) {
         s.inputs = {TransformAnswer::not_accepting(), TransformAnswer::failure("Unspecified error")};
       },
       false},
      {"drain before the retry failed",
       [](TransformScript& s) {
         s.inputs = {TransformAnswer::not_accepting()};
         s.outputs = {TransformAnswer::failure("Unspecified error")};
       },
       false},
      {"output failed", [](TransformScript& s) { s.outputs = {TransformAnswer::failure("Unspecified error")}; },
       false},
      {"renegotiation failed",
       [](TransformScript& s) { s.outputs = {TransformAnswer::stream_change_to({kOther})}; }, false},
      {"picture larger than its buffer",
       [](TransformScript& s) { s.outputs = {TransformAnswer::sample(Bytes(16 * 8 + 3 * 16 + 15))}; }, false},
      {"bottom-up two-dimensional buffer",
       [](TransformScript& s) { s.outputs = {TransformAnswer::planar(nv12(16, 8), -16)}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    auto decoder = d.made();
    ASSERT_NE(decoder, nullptr);
    d.script->outputs = {TransformAnswer::sample(nv12(16, 8))};
    ASSERT_FALSE(is_trouble(decoder->decode(packet(true))));
    d.script->messages.clear();

    d.script->make_input_error.reset();
    c.fail(*d.script);
    EXPECT_TRUE(is_trouble(decoder->decode(c.cut_short ? cut_short(false) : packet(false))));
    EXPECT_EQ(d.script->messages, (std::vector<TransformMessage>{TransformMessage::flush}));
    d.script->make_input_error.reset();
    d.script->inputs.clear();
    d.script->offered = {kNv12};

    // Until a key frame, nothing reaches the transform.
    const Calls before = d.script->calls;
    EXPECT_TRUE(is_trouble(decoder->decode(packet(false))));
    EXPECT_EQ(d.script->calls, before);
    const Bytes frame = nv12(16, 8, 9);
    d.script->outputs = {TransformAnswer::sample(frame)};
    expect_picture(decoder->decode(packet(true)), expected(frame, 16, 8, 16, 8));
  }
}

TEST(H264Decoder, TheTenthPacketIsTimedAtItsIndex) {
  Decoder d;
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  EXPECT_TRUE(is_trouble(decoder->decode(packet(false))));
  for (int i = 0; i < 10; ++i) (void)decoder->decode(packet(i == 0));
  ASSERT_EQ(d.script->fed.size(), 10u);
  EXPECT_EQ(d.script->fed[9].timing.time, 1'500'003);
  d.script->make_input_error = "Out of memory.";
  EXPECT_TRUE(is_trouble(decoder->decode(packet(true))));
  EXPECT_EQ(decoder->frame_index(), 10u) << "a sample not made takes no index";
}

TEST(H264Decoder, AStreamChangeMidDrainUsesTheNewGeometry) {
  Decoder d;
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  const Bytes small = nv12(16, 8, 1);
  const Bytes large = nv12(32, 12, 2);  // 24 × 12 in rows of 32
  d.script->outputs = {TransformAnswer::sample(small),
                       TransformAnswer::stream_change_to({kOther, {VideoFormat::nv12, 24, 12, 32}}),
                       TransformAnswer::sample(large)};
  expect_picture(decoder->decode(packet(true, 24, 12)), expected(large, 32, 12, 24, 12));
  EXPECT_EQ(decoder->width(), 24u);
  EXPECT_EQ(decoder->height(), 12u);
  EXPECT_EQ(decoder->stride(), 32u);
  EXPECT_EQ(d.script->offered_set, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(d.script->rounds.back().buffer_size, std::optional<std::uint32_t>(32u * 12u * 3u / 2u));

  // An output type without a frame size: its pictures are dropped.
  d.script->outputs = {TransformAnswer::stream_change_to({{VideoFormat::nv12, 0, 0, std::nullopt}}),
                       TransformAnswer::sample(large)};
  EXPECT_TRUE(is_nothing(decoder->decode(packet(false, 24, 12))));
}

TEST(H264Decoder, TwoDimensionalBuffersAreReadFromScanLineZeroWithTheirPitch) {
  Decoder d;
  d.script->offered = {{VideoFormat::nv12, 16, 8, 16}};
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  // Rows of 32 bytes from byte 64 on, whatever the type's stride says.
  Bytes buffer(64, 0xEE);
  const Bytes frame = nv12(32, 8, 5);
  buffer.insert(buffer.end(), frame.begin(), frame.end());
  d.script->outputs = {TransformAnswer::planar(buffer, 32, 64)};
  expect_picture(decoder->decode(packet(true)), expected(buffer, 32, 8, 16, 8, 64));
}

TEST(H264Decoder, PicturesAreWrittenIntoTheSpare) {
  Decoder d;
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  Bytes spare;
  spare.reserve(16 * 8 * 4);
  const std::uint8_t* storage = spare.data();
  decoder->take_spare(std::move(spare));
  d.script->outputs = {TransformAnswer::sample(nv12(16, 8))};
  auto result = decoder->decode(packet(true));
  ASSERT_TRUE(std::holds_alternative<Picture>(result));
  EXPECT_EQ(std::get<Picture>(result).pixels.data(), storage);

  // Without a spare handed back, a picture takes new storage.
  d.script->outputs = {TransformAnswer::sample(nv12(16, 8))};
  auto next = decoder->decode(packet(false));
  ASSERT_TRUE(std::holds_alternative<Picture>(next));
  EXPECT_NE(std::get<Picture>(next).pixels.data(), storage);
}

TEST(H264Decoder, DestroyingReleasesTheTransformWithoutDraining) {
  Decoder d;
  auto decoder = d.made();
  ASSERT_NE(decoder, nullptr);
  const Calls before = d.script->calls;
  decoder.reset();
  EXPECT_TRUE(d.script->destroyed);
  EXPECT_EQ(d.script->calls, before);
}

}  // namespace
}  // namespace pavrel::win::media_foundation_h264_decoder_test
