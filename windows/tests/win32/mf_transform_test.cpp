// The media transform over an IMFTransform. Wine 8 has no H.264 encoder:
// the encoder's calls of the transform, and the decoder's, run here over a
// scripted IMFTransform (the encoder's rules are tested on both systems
// over a scripted media transform).

#include "pavrel/windows/win32/media_foundation.hpp"
#include "pavrel/windows/win32/mf_transform.hpp"

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <strmif.h>
// After strmif.h, which declares ICodecAPI.
#include <codecapi.h>

#include <gtest/gtest.h>

#include "pavrel/core/pixels.hpp"
#include "pavrel/testing/win32/scripted_media_foundation.hpp"
#include "pavrel/testing/win32/scripted_mf_transform.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/h264_encoder.hpp"
#include "pavrel/windows/win32/com_init.hpp"

namespace pavrel::win::mf_transform_test {
namespace {

using testing::CodecCall;
using testing::OutputRound;
using testing::ScriptedMediaFoundation;
using testing::ScriptedMfTransform;

std::string text(HRESULT code) {
  const std::string system = testing::format_message(static_cast<DWORD>(code));
  return system.empty() ? hex_code(static_cast<std::uint32_t>(code)) : system;
}

// A failed call's text; empty when it succeeded.
std::string error_of(const PlatformResult<void>& result) { return result ? std::string() : result.error(); }

std::uint64_t pair_of(std::uint32_t high, std::uint32_t low) { return (std::uint64_t{high} << 32) | low; }

// The parts of an encoder over the scripted transform, its media types,
// samples and buffers made through `calls`; the test keeps the transform
// and its first reference.
EncoderParts scripted_parts(ScriptedMfTransform& transform,
                            const MediaFoundationCalls& calls = system_media_foundation_calls()) {
  return EncoderParts{start_media_foundation,
                      [&transform, calls]() -> PlatformResult<std::unique_ptr<MediaTransform>> {
                        transform.AddRef();
                        return wrap_transform(ComPtr<IMFTransform>(&transform), calls);
                      }};
}

bool same_codec_call(const CodecCall& a, const CodecCall& b) {
  return IsEqualGUID(a.api, b.api) && a.type == b.type && a.value == b.value;
}

Bytes annex_b(std::initializer_list<Bytes> units) {
  Bytes out;
  for (const Bytes& unit : units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

Bytes length_prefixed(const Bytes& unit) {
  const auto n = static_cast<std::uint32_t>(unit.size());
  Bytes out{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
  out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// A picture of width × height whose rows are `padding` bytes longer than
// its pixels, each pixel its own colour.
CapturedFrame padded_picture(std::uint32_t width, std::uint32_t height, std::uint32_t padding) {
  CapturedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.stride = std::uint64_t{width} * 4 + padding;
  frame.bytes.assign(static_cast<std::size_t>(frame.stride * height), 0xEE);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width * 4; ++x) {
      frame.bytes[y * frame.stride + x] = static_cast<std::uint8_t>(x * 9 + y * 31);
    }
  }
  return frame;
}

TEST(H264EncoderOverATransform, SetsItUpWithTheCodecValuesAndMediaTypes) {
  init_com();
  ScriptedMfTransform transform;
  {
    auto encoder = H264Encoder::create(scripted_parts(transform), 1280, 720, 3'000'000);
    ASSERT_TRUE(encoder.has_value()) << encoder.error();
    EXPECT_EQ((*encoder)->output_buffer_size(), 1280u * 720 * 3 / 2);

    const CodecCall expected[] = {
        {CODECAPI_AVLowLatencyMode, VT_BOOL, 0xFFFF},  // VARIANT_TRUE
        {CODECAPI_AVEncMPVDefaultBPictureCount, VT_UI4, 0},
        {CODECAPI_AVEncMPVGOPSize, VT_UI4, 7200},
        {CODECAPI_AVEncCommonRateControlMode, VT_UI4, 0},  // constant bit rate
        {CODECAPI_AVEncCommonMeanBitRate, VT_UI4, 3'000'000},
    };
    ASSERT_EQ(transform.codec.values.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(same_codec_call(transform.codec.values[i], expected[i]))
          << "type " << transform.codec.values[i].type << ", value " << transform.codec.values[i].value;
    }
    ASSERT_EQ(transform.output_types.size(), 1u);
    ASSERT_EQ(transform.input_types.size(), 1u);
    const testing::RecordedType& output = transform.output_types[0];
    const testing::RecordedType& input = transform.input_types[0];
    EXPECT_TRUE(IsEqualGUID(output.major, MFMediaType_Video));
    EXPECT_TRUE(IsEqualGUID(output.subtype, MFVideoFormat_H264));
    EXPECT_TRUE(IsEqualGUID(input.major, MFMediaType_Video));
    EXPECT_TRUE(IsEqualGUID(input.subtype, MFVideoFormat_NV12));
    for (const testing::RecordedType* type : {&output, &input}) {
      EXPECT_EQ(type->frame_size, pair_of(1280, 720));
      EXPECT_EQ(type->frame_rate, pair_of(60, 1));
      EXPECT_EQ(type->pixel_aspect, pair_of(1, 1));
      EXPECT_EQ(type->interlace, std::optional<UINT32>(2)) << "progressive";
    }
    EXPECT_EQ(output.bitrate, std::optional<UINT32>(3'000'000));
    EXPECT_EQ(output.profile, std::optional<UINT32>(100)) << "High";
    EXPECT_EQ(output.attributes, 8u);
    EXPECT_EQ(input.bitrate, std::nullopt);
    EXPECT_EQ(input.profile, std::nullopt);
    EXPECT_EQ(input.attributes, 6u);
    EXPECT_EQ(transform.messages,
              (std::vector<MFT_MESSAGE_TYPE>{MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, MFT_MESSAGE_NOTIFY_START_OF_STREAM}));
    EXPECT_EQ(transform.calls, (std::vector<std::string>{"set value", "set value", "set value", "set value",
                                                         "set value", "output type", "input type", "message",
                                                         "message", "stream info"}));
  }
  EXPECT_EQ(transform.references(), 1u) << "the transform is let go with the encoder";
  EXPECT_EQ(transform.codec.references(), 1u) << "and its codec interface";
}

TEST(H264EncoderOverATransform, EachRefusedStepOfTheSetUpHasItsText) {
  init_com();
  using Script = std::function<void(ScriptedMfTransform&)>;
  struct Case {
    const char* what;
    Script script;
    std::string expected;  // empty: made
    testing::Refusal media_type{};  // the media type made as numbered (1 the output's, 2 the input's)
    testing::AttributeRefusal attribute{};  // an attribute the type so numbered refuses
  } const cases[] = {
      {"codec values refused: ignored", [](ScriptedMfTransform& t) { t.codec.fails = E_NOTIMPL; }, ""},
      {"the output type can't be made", [](ScriptedMfTransform&) {}, text(E_OUTOFMEMORY), {1, E_OUTOFMEMORY}},
      {"the input type can't be made", [](ScriptedMfTransform&) {}, text(E_OUTOFMEMORY), {2, E_OUTOFMEMORY}},
      {"the output type refuses the bit rate", [](ScriptedMfTransform&) {}, text(MF_E_INVALIDTYPE), {},
       {1, MF_MT_AVG_BITRATE, MF_E_INVALIDTYPE}},
      {"the output type refuses the profile", [](ScriptedMfTransform&) {}, text(E_INVALIDARG), {},
       {1, MF_MT_MPEG2_PROFILE, E_INVALIDARG}},
      {"the output type", [](ScriptedMfTransform& t) { t.output_type_fails = MF_E_INVALIDMEDIATYPE; },
       "H.264 output: " + text(MF_E_INVALIDMEDIATYPE)},
      {"the input type", [](ScriptedMfTransform& t) { t.input_type_fails = MF_E_INVALIDMEDIATYPE; },
       "NV12 input: " + text(MF_E_INVALIDMEDIATYPE)},
      {"a message", [](ScriptedMfTransform& t) { t.message_fails = E_UNEXPECTED; }, text(E_UNEXPECTED)},
      {"the stream information", [](ScriptedMfTransform& t) { t.info_fails = E_OUTOFMEMORY; }, text(E_OUTOFMEMORY)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMfTransform transform;
    ScriptedMediaFoundation media;
    media.media_type_refused = c.media_type;
    media.attribute_refused = c.attribute;
    c.script(transform);
    {
      auto encoder = H264Encoder::create(scripted_parts(transform, media.calls()), 640, 480, 1'000'000);
      if (c.expected.empty()) {
        EXPECT_TRUE(encoder.has_value()) << encoder.error();
      } else {
        ASSERT_FALSE(encoder.has_value());
        EXPECT_EQ(encoder.error(), c.expected);
      }
    }
    EXPECT_EQ(transform.references(), 1u);
    EXPECT_EQ(transform.codec.references(), 1u);
    EXPECT_EQ(media.still_held(), std::vector<std::string>{}) << "a refused type is let go";
    if (c.attribute.at != 0) {
      EXPECT_TRUE(transform.output_types.empty()) << "no type given to the transform";
    }
  }
}

TEST(H264EncoderOverATransform, EncodesThroughTheTransformAndHandsOutItsOutputsInOrder) {
  init_com();
  ScriptedMfTransform transform;
  transform.available.push_back(testing::video_type(MFVideoFormat_H264));
  const Bytes sps{0x67, 0x64, 0x00, 0x1F}, pps{0x68, 0xEE, 0x3C, 0x80}, idr{0x65, 0x88, 0x84, 0x00, 0x21};
  const Bytes first_slice{0x41, 0x9A, 0x02, 0x03, 0x04, 0x05}, second_slice{0x41, 0x9A, 0x06, 0x07};
  ComPtr<IMFCollection> events;
  ASSERT_EQ(MFCreateCollection(events.out()), S_OK);
  events->AddRef();  // handed to the caller with the round

  // A key frame asked for: the stream changes first, then the output comes.
  transform.outputs = {OutputRound::change(), OutputRound::written(annex_b({sps, pps, idr}), events.get()),
                       OutputRound::more()};
  auto encoder = H264Encoder::create(scripted_parts(transform), 8, 4, 2'000'000);
  ASSERT_TRUE(encoder.has_value()) << encoder.error();
  transform.calls.clear();
  const CapturedFrame picture = padded_picture(8, 4, 16);
  auto first = (*encoder)->encode(picture, true);
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->parameter_sets, (std::vector<Bytes>{sps, pps}));
  EXPECT_EQ((*first)->sample, length_prefixed(idr));
  EXPECT_TRUE((*first)->key_frame);
  ASSERT_GE(transform.codec.values.size(), 6u);
  EXPECT_TRUE(same_codec_call(transform.codec.values.back(), {CODECAPI_AVEncVideoForceKeyFrame, VT_UI4, 1}));
  EXPECT_EQ(transform.calls, (std::vector<std::string>{"set value", "input", "output", "available type 0",
                                                       "output type", "output", "output"}))
      << "the key frame asked before the input; the stream change answered before the next output";
  ASSERT_EQ(transform.output_types.size(), 2u);
  EXPECT_TRUE(IsEqualGUID(transform.output_types[1].subtype, MFVideoFormat_H264)) << "the offered type set";
  EXPECT_EQ(events->AddRef(), 2u) << "the round's events released";
  events->Release();

  // The padded rows go in as one tight NV12 picture in one buffer.
  const auto tight = bgra_to_nv12(8, 4, picture.stride, picture.bytes);
  ASSERT_TRUE(tight.has_value());
  ASSERT_EQ(transform.inputs.size(), 1u);
  EXPECT_EQ(transform.inputs[0].buffers, 1u);
  EXPECT_EQ(transform.inputs[0].bytes, tight->bytes);
  EXPECT_EQ(transform.inputs[0].bytes.size(), 8u * 4 * 3 / 2);
  EXPECT_EQ(transform.inputs[0].time, 0);
  EXPECT_EQ(transform.inputs[0].duration, 166'667);
  for (DWORD offered : transform.offered) EXPECT_EQ(offered, 1'048'576u) << "a new buffer of at least 1 MiB";

  // One input gives two outputs, the first split over two buffers: it is
  // handed out joined, the second at the next call.
  transform.outputs = {OutputRound::split_in_two(annex_b({first_slice})), OutputRound::written(annex_b({second_slice}))};
  const std::size_t values_before = transform.codec.values.size();
  auto second = (*encoder)->encode(picture, false);
  ASSERT_TRUE(second.has_value() && second->has_value()) << (second ? "" : second.error());
  EXPECT_EQ((*second)->sample, length_prefixed(first_slice));
  EXPECT_FALSE((*second)->key_frame);
  EXPECT_EQ(transform.codec.values.size(), values_before) << "no key frame asked";
  auto third = (*encoder)->encode(picture, false);
  ASSERT_TRUE(third.has_value() && third->has_value()) << (third ? "" : third.error());
  EXPECT_EQ((*third)->sample, length_prefixed(second_slice));
  ASSERT_EQ(transform.inputs.size(), 3u);
  EXPECT_EQ(transform.inputs[1].time, 166'667);
  EXPECT_EQ(transform.inputs[2].time, 333'334);

  (*encoder)->set_bitrate(1'500'000);
  EXPECT_TRUE(same_codec_call(transform.codec.values.back(), {CODECAPI_AVEncCommonMeanBitRate, VT_UI4, 1'500'000}));
  encoder->reset();
  EXPECT_EQ(transform.references(), 1u);
  EXPECT_EQ(transform.codec.references(), 1u);
}

TEST(H264EncoderOverATransform, EachEncodingFailureHasItsText) {
  init_com();
  using Script = std::function<void(ScriptedMfTransform&)>;
  using MediaScript = std::function<void(ScriptedMediaFoundation&)>;
  // The input's sample and buffer are made first (1), then each output
  // round's (2).
  const auto second_sample = [](std::function<void(testing::SampleScript&)> script) -> MediaScript {
    return [script](ScriptedMediaFoundation& m) {
      m.script_sample = [script](int number, testing::ScriptedSample& sample) {
        if (number == 2) script(sample.script);
      };
    };
  };
  const Bytes output = annex_b({{0x65, 0x88, 0x84}});
  struct Case {
    const char* what;
    Script script;
    std::string expected;
    MediaScript media = [](ScriptedMediaFoundation&) {};
  } const cases[] = {
      {"the input sample can't be made", [](ScriptedMfTransform&) {}, text(E_OUTOFMEMORY),
       [](ScriptedMediaFoundation& m) { m.sample_refused = {1, E_OUTOFMEMORY}; }},
      {"the output's sample", [](ScriptedMfTransform&) {}, "Encoding: " + text(E_OUTOFMEMORY),
       [](ScriptedMediaFoundation& m) { m.sample_refused = {2, E_OUTOFMEMORY}; }},
      {"the output's buffer", [](ScriptedMfTransform&) {}, "Encoding: " + text(E_OUTOFMEMORY),
       [](ScriptedMediaFoundation& m) { m.buffer_refused = {2, E_OUTOFMEMORY}; }},
      {"the output's buffer put in its sample", [](ScriptedMfTransform&) {}, "Encoding: " + text(E_INVALIDARG),
       second_sample([](testing::SampleScript& s) { s.add_buffer = E_INVALIDARG; })},
      {"the output made one buffer", [output](ScriptedMfTransform& t) { t.outputs = {OutputRound::written(output)}; },
       "Encoding: " + text(E_OUTOFMEMORY),
       second_sample([](testing::SampleScript& s) { s.contiguous = E_OUTOFMEMORY; })},
      {"the output's bytes locked", [output](ScriptedMfTransform& t) { t.outputs = {OutputRound::written(output)}; },
       "Encoding: " + text(MF_E_INVALIDREQUEST),
       [](ScriptedMediaFoundation& m) {
         m.script_buffer = [](int number, testing::ScriptedMediaBuffer& buffer) {
           if (number != 2) return;
           // The transform's own lock, to write the output, is given.
           buffer.lock_fails = MF_E_INVALIDREQUEST;
           buffer.locks_before_failure = 1;
         };
       }},
      {"the input", [](ScriptedMfTransform& t) { t.input_fails = E_FAIL; }, "Encoding: " + text(E_FAIL)},
      {"the input refused for now",
       [](ScriptedMfTransform& t) { t.input_fails = MF_E_NOTACCEPTING; }, "Encoding: " + text(MF_E_NOTACCEPTING)},
      {"an output", [](ScriptedMfTransform& t) { t.outputs = {OutputRound::failure(E_OUTOFMEMORY)}; },
       "Encoding: " + text(E_OUTOFMEMORY)},
      {"the type after a stream change",
       [](ScriptedMfTransform& t) { t.outputs = {OutputRound::change()}; },
       "Encoding: " + text(MF_E_NO_MORE_TYPES)},
      {"the offered type set after a stream change",
       [](ScriptedMfTransform& t) {
         t.available.push_back(testing::video_type(MFVideoFormat_H264));
         t.outputs = {OutputRound::change()};
         t.output_type_fails = MF_E_INVALIDMEDIATYPE;
       },
       "Encoding: " + text(MF_E_INVALIDMEDIATYPE)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMfTransform transform;
    ScriptedMediaFoundation media;
    c.media(media);
    {
      auto encoder = H264Encoder::create(scripted_parts(transform, media.calls()), 8, 4, 1'000'000);
      ASSERT_TRUE(encoder.has_value()) << encoder.error();
      c.script(transform);
      auto encoded = (*encoder)->encode(padded_picture(8, 4, 0), false);
      ASSERT_FALSE(encoded.has_value());
      EXPECT_EQ(encoded.error(), c.expected);
    }
    EXPECT_EQ(transform.references(), 1u);
    EXPECT_EQ(media.still_held(), std::vector<std::string>{}) << "every sample and buffer given back, none locked";
  }
}

TEST(H264EncoderOverATransform, WithoutACodecInterfaceNothingIsSetAndNothingFails) {
  init_com();
  ScriptedMfTransform transform(false);
  transform.outputs = {OutputRound::written(annex_b({{0x65, 0x88}}))};
  {
    auto encoder = H264Encoder::create(scripted_parts(transform), 8, 4, 1'000'000);
    ASSERT_TRUE(encoder.has_value()) << encoder.error();
    auto encoded = (*encoder)->encode(padded_picture(8, 4, 0), true);
    ASSERT_TRUE(encoded.has_value()) << encoded.error();
    EXPECT_TRUE(encoded->has_value());
    (*encoder)->set_bitrate(500'000);
  }
  EXPECT_TRUE(transform.codec.values.empty());
  EXPECT_EQ(transform.references(), 1u);
  EXPECT_EQ(transform.codec.references(), 1u);
}

// What the decoder asks of the same wrapper: offered types, the attribute
// store, a sample of the transform's own, a clean point.
TEST(MediaTransformOverATransform, TheDecodersCallsAndTheirFailures) {
  init_com();
  ASSERT_TRUE(start_media_foundation().has_value());
  ScriptedMfTransform transform;
  ComPtr<IMFMediaType> nv12 = testing::video_type(MFVideoFormat_NV12);
  nv12->SetUINT64(MF_MT_FRAME_SIZE, pair_of(1920, 1088));
  nv12->SetUINT32(MF_MT_DEFAULT_STRIDE, static_cast<UINT32>(-1920));
  ComPtr<IMFMediaType> untyped;
  ASSERT_EQ(MFCreateMediaType(untyped.out()), S_OK);
  transform.available.push_back(std::move(nv12));
  transform.available.push_back(testing::video_type(MFVideoFormat_YUY2));
  transform.available.push_back(std::move(untyped));
  transform.AddRef();
  {
    std::unique_ptr<MediaTransform> wrapped = wrap_transform(ComPtr<IMFTransform>(&transform));
    auto offered = wrapped->output_available_type(0);
    ASSERT_TRUE(offered.has_value()) << offered.error();
    EXPECT_EQ(*offered, (OfferedType{VideoFormat::nv12, 1920, 1088, -1920}));
    offered = wrapped->output_available_type(1);
    ASSERT_TRUE(offered.has_value()) << offered.error();
    EXPECT_EQ(*offered, (OfferedType{VideoFormat::other, 0, 0, std::nullopt}));
    offered = wrapped->output_available_type(2);
    ASSERT_FALSE(offered.has_value()) << "a type without a subtype";
    EXPECT_EQ(offered.error(), text(MF_E_ATTRIBUTENOTFOUND));
    offered = wrapped->output_available_type(3);
    ASSERT_FALSE(offered.has_value());
    EXPECT_EQ(offered.error(), text(MF_E_NO_MORE_TYPES));
    EXPECT_EQ(error_of(wrapped->set_output_available_type(3)), text(MF_E_NO_MORE_TYPES));

    ASSERT_TRUE(wrapped->set_low_latency_attribute().has_value());
    UINT32 low_latency = 0;
    ASSERT_TRUE(transform.attributes);
    EXPECT_EQ(transform.attributes->GetUINT32(CODECAPI_AVLowLatencyMode, &low_latency), S_OK);
    EXPECT_EQ(low_latency, 1u);
    transform.attributes_fails = E_NOTIMPL;
    EXPECT_EQ(error_of(wrapped->set_low_latency_attribute()), text(E_NOTIMPL));
    // A store that refuses the value (a scripted sample is an attribute
    // store whose SetUINT32 the test refuses): its text, and the store let go.
    testing::ScriptedSample refusing_store;
    refusing_store.script.set_uint32 = E_UNEXPECTED;
    transform.attributes_fails = S_OK;
    transform.attribute_store = static_cast<IMFSample*>(&refusing_store);
    EXPECT_EQ(error_of(wrapped->set_low_latency_attribute()), text(E_UNEXPECTED));
    EXPECT_EQ(refusing_store.references(), 1u) << "the store is let go";
    transform.attribute_store = nullptr;

    // A flush message refused, and an input refused for now.
    transform.message_fails = E_UNEXPECTED;
    EXPECT_EQ(error_of(wrapped->process_message(TransformMessage::flush)), text(E_UNEXPECTED));
    EXPECT_EQ(transform.messages.back(), MFT_MESSAGE_COMMAND_FLUSH);
    auto sample = wrapped->make_input(Bytes{1, 2, 3}, 9, true);
    ASSERT_TRUE(sample.has_value()) << sample.error();
    transform.input_fails = MF_E_NOTACCEPTING;
    auto answer = wrapped->process_input(**sample);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_FALSE(answer->accepted);
    EXPECT_EQ(answer->refusal, text(MF_E_NOTACCEPTING));
    ASSERT_EQ(transform.inputs.size(), 1u);
    EXPECT_EQ(transform.inputs[0].clean_point, 1u);
    EXPECT_EQ(transform.inputs[0].time, 1'500'003);

    // A transform that provides its samples: nothing offered, its sample read
    // and released.
    transform.outputs = {OutputRound::own(Bytes{5, 6, 7})};
    Bytes taken;
    auto round = wrapped->process_output(OutputRequest{std::nullopt, OutputAccess::first_buffer},
                                         [&](const OutputView& view) -> PlatformResult<void> {
                                           taken.assign(view.bytes.begin(), view.bytes.end());
                                           return {};
                                         });
    ASSERT_TRUE(round.has_value()) << round.error();
    EXPECT_EQ(*round, OutputStatus::delivered);
    EXPECT_EQ(taken, (Bytes{5, 6, 7}));
    EXPECT_EQ(transform.offered.back(), 0u) << "no sample offered";
    // The bytes can't be taken: the round fails with the taker's text.
    transform.outputs = {OutputRound::own(Bytes{8})};
    round = wrapped->process_output(OutputRequest{std::nullopt, OutputAccess::contiguous},
                                    [](const OutputView&) -> PlatformResult<void> {
                                      return std::unexpected(std::string("no room"));
                                    });
    ASSERT_FALSE(round.has_value());
    EXPECT_EQ(round.error(), "no room");
    // Another round without an offered sample and nothing given back.
    round = wrapped->process_output(OutputRequest{std::nullopt, OutputAccess::first_buffer},
                                    [](const OutputView&) -> PlatformResult<void> { return {}; });
    ASSERT_TRUE(round.has_value()) << round.error();
    EXPECT_EQ(*round, OutputStatus::need_more_input);
  }
  EXPECT_EQ(transform.references(), 1u);

  // Without a codec interface a codec value is refused with its text.
  ScriptedMfTransform bare(false);
  bare.AddRef();
  std::unique_ptr<MediaTransform> wrapped = wrap_transform(ComPtr<IMFTransform>(&bare));
  EXPECT_FALSE(wrapped->has_codec_api());
  EXPECT_EQ(error_of(wrapped->set_codec_value(CodecSetting::mean_bit_rate, CodecValue{kVariantUint32, 1})),
            text(E_NOINTERFACE));
}

// A round of a transform that provides its samples (the decoder's): a
// sample handed out that can't be read fails the round with the call's
// text, and nothing stays held or locked.
TEST(MediaTransformOverATransform, EachOutputRoundThatCantBeReadHasItsText) {
  init_com();
  ASSERT_TRUE(start_media_foundation().has_value());
  using SampleScript = std::function<void(testing::ScriptedSample&, testing::ScriptedMediaBuffer&)>;
  struct Case {
    const char* what;
    bool gives_sample;
    bool two_dimensional;
    OutputAccess access;
    SampleScript script;
    std::string expected;  // empty: read
    std::size_t first_line = 0;
  } const cases[] = {
      {"success without a sample", false, false, OutputAccess::first_buffer, {}, ""},
      {"it holds no buffer 0", true, false, OutputAccess::first_buffer,
       [](testing::ScriptedSample& s, testing::ScriptedMediaBuffer&) { s.RemoveAllBuffers(); }, text(E_INVALIDARG)},
      {"its buffer can't be locked", true, false, OutputAccess::first_buffer,
       [](testing::ScriptedSample&, testing::ScriptedMediaBuffer& b) { b.lock_fails = MF_E_INVALIDREQUEST; },
       text(MF_E_INVALIDREQUEST)},
      {"it can't be made one buffer", true, false, OutputAccess::contiguous,
       [](testing::ScriptedSample& s, testing::ScriptedMediaBuffer&) { s.script.contiguous = E_OUTOFMEMORY; },
       text(E_OUTOFMEMORY)},
      {"its one buffer can't be locked", true, false, OutputAccess::contiguous,
       [](testing::ScriptedSample&, testing::ScriptedMediaBuffer& b) { b.lock_fails = MF_E_INVALIDREQUEST; },
       text(MF_E_INVALIDREQUEST)},
      {"its planes can't be locked", true, true, OutputAccess::first_buffer,
       [](testing::ScriptedSample&, testing::ScriptedMediaBuffer& b) { b.planes.fails = MF_E_INVALIDREQUEST; },
       text(MF_E_INVALIDREQUEST)},
      {"scan line 0 before the buffer", true, true, OutputAccess::first_buffer,
       [](testing::ScriptedSample&, testing::ScriptedMediaBuffer& b) { b.planes.first_line = -4; },
       text(E_UNEXPECTED)},
      {"scan line 0 past the buffer's end", true, true, OutputAccess::first_buffer,
       [](testing::ScriptedSample&, testing::ScriptedMediaBuffer& b) { b.planes.first_line = 17; },
       text(E_UNEXPECTED)},
      {"scan line 0 at the buffer's end: nothing past it is read", true, true, OutputAccess::first_buffer,
       [](testing::ScriptedSample&, testing::ScriptedMediaBuffer& b) { b.planes.first_line = 16; }, "", 16},
      {"scan line 0 inside the buffer", true, true, OutputAccess::first_buffer,
       [](testing::ScriptedSample&, testing::ScriptedMediaBuffer& b) { b.planes.first_line = 8; }, "", 8},
  };
  Bytes held(16);
  for (std::size_t i = 0; i < held.size(); ++i) held[i] = static_cast<std::uint8_t>(i * 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScriptedSample sample;
    testing::ScriptedMediaBuffer buffer(16, c.two_dimensional);
    buffer.hold(held);
    if (c.gives_sample) {
      ASSERT_EQ(sample.AddBuffer(&buffer), S_OK);
    }
    if (c.script) c.script(sample, buffer);
    ScriptedMfTransform transform;
    transform.outputs = {c.gives_sample ? OutputRound::given(&sample) : OutputRound::nothing()};
    transform.AddRef();
    {
      std::unique_ptr<MediaTransform> wrapped = wrap_transform(ComPtr<IMFTransform>(&transform));
      std::optional<OutputView> seen;
      Bytes bytes;
      auto round = wrapped->process_output(OutputRequest{std::nullopt, c.access},
                                           [&](const OutputView& view) -> PlatformResult<void> {
                                             seen = view;
                                             bytes.assign(view.bytes.begin(), view.bytes.end());
                                             return {};
                                           });
      if (!c.expected.empty()) {
        ASSERT_FALSE(round.has_value());
        EXPECT_EQ(round.error(), c.expected);
        EXPECT_FALSE(seen.has_value()) << "no bytes are taken";
      } else if (!c.gives_sample) {
        ASSERT_TRUE(round.has_value()) << round.error();
        EXPECT_EQ(*round, OutputStatus::no_sample);
        EXPECT_FALSE(seen.has_value());
      } else {
        ASSERT_TRUE(round.has_value()) << round.error();
        EXPECT_EQ(*round, OutputStatus::delivered);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(bytes, held) << "the whole buffer as its lock bounds it";
        EXPECT_EQ(seen->first_line, c.first_line);
        EXPECT_EQ(seen->pitch, std::optional<std::int32_t>(4));
      }
    }
    EXPECT_EQ(transform.references(), 1u);
    EXPECT_EQ(sample.references(), 1u) << "the sample is released";
    EXPECT_EQ(buffer.references(), 1u) << "and its buffer with it";
    EXPECT_EQ(buffer.planes.references(), 1u) << "and its planes interface";
    EXPECT_EQ(buffer.locks, 0) << "not left locked";
    EXPECT_EQ(buffer.planes.locks, 0) << "not left locked";
  }
}

// The decoder's input: a sample that can't be made, or can't be marked as
// a clean point, is the call's bare text, and nothing stays held.
TEST(MediaTransformOverATransform, AnInputSampleThatCantBeMadeHasItsBareText) {
  init_com();
  ASSERT_TRUE(start_media_foundation().has_value());
  struct Case {
    const char* what;
    std::function<void(ScriptedMediaFoundation&)> script;
    std::string expected;
  } const cases[] = {
      {"the sample", [](ScriptedMediaFoundation& m) { m.sample_refused = {1, E_OUTOFMEMORY}; }, text(E_OUTOFMEMORY)},
      {"the clean point",
       [](ScriptedMediaFoundation& m) {
         m.script_sample = [](int, testing::ScriptedSample& s) { s.script.set_uint32 = E_UNEXPECTED; };
       },
       text(E_UNEXPECTED)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedMediaFoundation media;
    c.script(media);
    ScriptedMfTransform transform;
    transform.AddRef();
    {
      std::unique_ptr<MediaTransform> wrapped = wrap_transform(ComPtr<IMFTransform>(&transform), media.calls());
      auto sample = wrapped->make_input(Bytes{1, 2, 3}, 0, true);
      ASSERT_FALSE(sample.has_value());
      EXPECT_EQ(sample.error(), c.expected);
    }
    EXPECT_EQ(transform.references(), 1u);
    EXPECT_EQ(media.still_held(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace pavrel::win::mf_transform_test
