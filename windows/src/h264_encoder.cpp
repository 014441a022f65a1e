#include "pavrel/windows/h264_encoder.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/proto/media_packet.hpp"

namespace pavrel::win {
namespace {

std::string encoding(const std::string& message) { return "Encoding: " + message; }

std::string size_text(std::uint32_t width, std::uint32_t height, std::uint32_t encoder_width,
                      std::uint32_t encoder_height) {
  return "a " + std::to_string(width) + "x" + std::to_string(height) + " picture for a " +
         std::to_string(encoder_width) + "x" + std::to_string(encoder_height) + " encoder";
}

}  // namespace

PlatformResult<std::unique_ptr<H264Encoder>> H264Encoder::create(const EncoderParts& parts, std::uint32_t width,
                                                                 std::uint32_t height,
                                                                 std::uint32_t bits_per_second) {
  if (auto started = parts.start_media(); !started) return std::unexpected(std::move(started.error()));
  auto made = parts.make_transform();
  if (!made) return std::unexpected("Windows' H.264 encoder isn't available: " + made.error());
  std::unique_ptr<MediaTransform> transform = std::move(*made);

  if (transform->has_codec_api()) {
    // Each refusal is ignored: the encoder then runs with that default.
    const std::pair<CodecSetting, CodecValue> settings[] = {
        {CodecSetting::low_latency, {kVariantBool, 1}},
        {CodecSetting::b_picture_count, {kVariantUint32, 0}},
        {CodecSetting::gop_size, {kVariantUint32, kGopLength}},
        {CodecSetting::rate_control_mode, {kVariantUint32, 0}},  // constant bit rate
        {CodecSetting::mean_bit_rate, {kVariantUint32, bits_per_second}},
    };
    for (const auto& [setting, value] : settings) (void)transform->set_codec_value(setting, value);
  }

  const VideoType output{VideoFormat::h264, width, height, bits_per_second, kHighProfile};
  if (auto set = transform->set_output_type(output); !set) {
    return std::unexpected(set.error().refused ? "H.264 output: " + set.error().message : set.error().message);
  }
  const VideoType input{VideoFormat::nv12, width, height, std::nullopt, std::nullopt};
  if (auto set = transform->set_input_type(input); !set) {
    return std::unexpected(set.error().refused ? "NV12 input: " + set.error().message : set.error().message);
  }
  for (const TransformMessage message : {TransformMessage::begin_streaming, TransformMessage::start_of_stream}) {
    if (auto sent = transform->process_message(message); !sent) return std::unexpected(std::move(sent.error()));
  }
  auto info = transform->output_stream_info();
  if (!info) return std::unexpected(std::move(info.error()));
  // In 32-bit arithmetic, as the transform's own sizes are.
  const std::uint32_t picture_bytes = width * height * 3 / 2;
  const std::uint32_t buffer_size = std::max({kMinOutputBuffer, info->buffer_size, picture_bytes});
  return std::make_unique<H264Encoder>(std::move(transform), width, height, buffer_size);
}

H264Encoder::H264Encoder(std::unique_ptr<MediaTransform> transform, std::uint32_t width, std::uint32_t height,
                         std::uint32_t output_buffer_size)
    : transform_(std::move(transform)), width_(width), height_(height), output_buffer_size_(output_buffer_size) {}

PlatformResult<std::optional<EncodedFrame>> H264Encoder::encode(const CapturedFrame& picture, bool key_frame_wanted) {
  if (!bgra_to_nv12(nv12_, picture.width, picture.height, static_cast<std::size_t>(picture.stride), picture.bytes)) {
    // A picture that cannot be converted counts as empty.
    nv12_.width = 0;
    nv12_.height = 0;
    nv12_.bytes.clear();
  }
  if (nv12_.width != width_ || nv12_.height != height_) {
    return std::unexpected(size_text(nv12_.width, nv12_.height, width_, height_));
  }
  if (key_frame_wanted && transform_->has_codec_api()) {
    (void)transform_->set_codec_value(CodecSetting::force_key_frame, CodecValue{kVariantUint32, 1});
  }
  if (auto fed = feed(nv12_); !fed) return std::unexpected(std::move(fed.error()));
  if (pending_.empty()) return std::optional<EncodedFrame>();
  const Bytes oldest = std::move(pending_.front());
  pending_.pop_front();
  AnnexBSplit split = split_annex_b(oldest);
  return std::optional<EncodedFrame>(
      EncodedFrame{std::move(split.parameter_sets), std::move(split.sample), split.key_frame});
}

PlatformResult<void> H264Encoder::feed(const Nv12Picture& picture) {
  auto sample = transform_->make_input(picture.bytes, frame_index_, false);
  if (!sample) return std::unexpected(std::move(sample.error()));
  ++frame_index_;
  auto answer = transform_->process_input(**sample);
  if (!answer) return std::unexpected(encoding(answer.error()));
  if (!answer->accepted) return std::unexpected(encoding(answer->refusal));
  const OutputRequest request{output_buffer_size_, OutputAccess::contiguous};
  const OutputTaker keep = [this](const OutputView& view) -> PlatformResult<void> {
    pending_.emplace_back(view.bytes.begin(), view.bytes.end());
    return {};
  };
  for (;;) {
    auto round = transform_->process_output(request, keep);
    if (!round) return std::unexpected(encoding(round.error()));
    switch (*round) {
      case OutputStatus::need_more_input:
        return {};
      case OutputStatus::stream_change:
        if (auto set = transform_->set_output_available_type(0); !set) {
          return std::unexpected(encoding(set.error()));
        }
        break;
      case OutputStatus::no_sample:
      case OutputStatus::delivered:
        break;
    }
  }
}

void H264Encoder::set_bitrate(std::uint32_t bits_per_second) {
  if (!transform_->has_codec_api()) return;
  (void)transform_->set_codec_value(CodecSetting::mean_bit_rate, CodecValue{kVariantUint32, bits_per_second});
}

}  // namespace pavrel::win
