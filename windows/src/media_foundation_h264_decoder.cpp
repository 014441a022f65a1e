#include "pavrel/windows/media_foundation_h264_decoder.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/core/pixels.hpp"
#include "pavrel/windows/nv12_planes.hpp"

namespace pavrel::win {
namespace {

// What a failed conversion reports: the transform gave a picture whose
// buffer does not hold the rows its geometry promises.
constexpr const char* kPictureOutsideBuffer = "a decoded picture larger than its buffer";

}  // namespace

std::expected<std::unique_ptr<MediaFoundationH264Decoder>, std::string> MediaFoundationH264Decoder::create(
    const DecoderParts& parts) {
  if (auto started = parts.start_media(); !started) return std::unexpected(std::move(started.error()));
  auto made = parts.make_transform();
  if (!made) return std::unexpected("Windows' H.264 decoder isn't available: " + made.error());
  auto decoder = std::make_unique<MediaFoundationH264Decoder>(std::move(*made));
  MediaTransform& transform = *decoder->transform_;

  // Low latency, each way refused or missing ignored: without it the
  // transform only holds pictures longer.
  (void)transform.set_low_latency_attribute();
  if (transform.has_codec_api()) {
    (void)transform.set_codec_value(CodecSetting::low_latency, CodecValue{kVariantBool, 1});
  }
  // The size comes from the stream itself.
  if (auto set = transform.set_input_type(VideoType{VideoFormat::h264, 0, 0, std::nullopt, std::nullopt}); !set) {
    return std::unexpected(set.error().refused ? "H.264 input: " + set.error().message : set.error().message);
  }
  if (auto negotiated = negotiate_decoder_output(*decoder); !negotiated) {
    return std::unexpected("NV12 output: " + negotiated.error());
  }
  for (const TransformMessage message : {TransformMessage::begin_streaming, TransformMessage::start_of_stream}) {
    if (auto sent = transform.process_message(message); !sent) return std::unexpected(std::move(sent.error()));
  }
  return decoder;
}

MediaFoundationH264Decoder::MediaFoundationH264Decoder(std::unique_ptr<MediaTransform> transform)
    : transform_(std::move(transform)) {}

DecodeResult MediaFoundationH264Decoder::decode(const VideoPacket& packet) {
  if (packet.key_frame) have_key_ = true;
  // Without a key frame since the start or the last failure the transform
  // could only make damaged pictures: it is left alone.
  if (!have_key_) return DecodeTrouble{};
  auto fed = feed(packet);
  if (!fed) {
    // Whatever the transform holds belongs to the broken stretch.
    (void)transform_->process_message(TransformMessage::flush);
    have_key_ = false;
    return DecodeTrouble{};
  }
  if (!*fed) return DecodeNothingYet{};
  return std::move(**fed);
}

void MediaFoundationH264Decoder::take_spare(Bytes buffer) { spare_ = std::move(buffer); }

PlatformResult<std::optional<Picture>> MediaFoundationH264Decoder::feed(const VideoPacket& packet) {
  auto joined = video_sample_to_annex_b(packet);
  if (!joined) return std::unexpected(joined.error().message());
  auto sample = transform_->make_input(*joined, frame_index_, packet.key_frame);
  if (!sample) return std::unexpected(std::move(sample.error()));
  ++frame_index_;
  auto answer = transform_->process_input(**sample);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!answer->accepted) {
    // The transform holds pictures first: they are older than this packet
    // and dropped, then the same sample goes in again.
    if (auto drained = drain_pictures(*this, 0, 0); !drained) return std::unexpected(std::move(drained.error()));
    answer = transform_->process_input(**sample);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer->accepted) return std::unexpected(std::move(answer->refusal));
  }
  return drain_pictures(*this, packet.width, packet.height);
}

PlatformResult<void> negotiate_decoder_output(MediaFoundationH264Decoder& decoder) {
  MediaTransform& transform = *decoder.transform_;
  for (std::uint32_t index = 0;; ++index) {
    auto offered = transform.output_available_type(index);
    if (!offered) return std::unexpected(std::move(offered.error()));
    if (offered->format != VideoFormat::nv12) continue;
    if (auto set = transform.set_output_available_type(index); !set) return std::unexpected(std::move(set.error()));
    decoder.width_ = offered->width;
    decoder.height_ = offered->height;
    decoder.stride_ = offered->width;
    if (offered->default_stride) {
      // A negative stride says the rows are stored bottom up; its size is
      // still the row's.
      const std::int64_t stride = *offered->default_stride;
      decoder.stride_ = static_cast<std::uint32_t>(stride < 0 ? -stride : stride);
    }
    break;
  }
  auto info = transform.output_stream_info();
  if (!info) return std::unexpected(std::move(info.error()));
  // In 32-bit arithmetic, as the transform's own sizes are.
  const std::uint32_t picture_bytes = decoder.stride_ * decoder.height_ * 3 / 2;
  decoder.output_buffer_size_ = std::max(info->buffer_size, picture_bytes);
  decoder.provides_samples_ = (info->flags & (kProvidesSamples | kCanProvideSamples)) != 0;
  return {};
}

PlatformResult<std::optional<Picture>> drain_pictures(MediaFoundationH264Decoder& decoder, std::uint32_t width,
                                                      std::uint32_t height) {
  std::optional<Picture> kept;
  for (;;) {
    const OutputRequest request{
        decoder.provides_samples_ ? std::nullopt : std::optional<std::uint32_t>(decoder.output_buffer_size_),
        OutputAccess::first_buffer};
    const OutputTaker convert = [&](const OutputView& view) -> PlatformResult<void> {
      // A packet's size only crops what was decoded.
      const std::uint32_t shown_width = std::min(decoder.width_, width);
      const std::uint32_t shown_height = std::min(decoder.height_, height);
      if (shown_width == 0 || shown_height == 0) return {};
      const auto planes = nv12_planes(view, decoder.stride_, decoder.height_, shown_width, shown_height);
      if (!planes) return std::unexpected(std::string(kPictureOutsideBuffer));
      // Only the last picture is answered: an earlier one of this drain
      // lends its storage to the next.
      Bytes destination = kept ? std::move(kept->pixels) : std::move(decoder.spare_);
      decoder.spare_ = Bytes();
      kept.reset();
      if (!nv12_to_bgra(destination, shown_width, shown_height, planes->luma, planes->luma_stride, planes->chroma,
                        planes->chroma_stride)) {
        return std::unexpected(std::string(kPictureOutsideBuffer));
      }
      kept = Picture{std::move(destination), shown_width, shown_height};
      return {};
    };
    auto round = decoder.transform_->process_output(request, convert);
    if (!round) return std::unexpected(std::move(round.error()));
    switch (*round) {
      case OutputStatus::need_more_input:
        return kept;
      case OutputStatus::stream_change:
        if (auto negotiated = negotiate_decoder_output(decoder); !negotiated) {
          return std::unexpected(std::move(negotiated.error()));
        }
        break;
      case OutputStatus::no_sample:
      case OutputStatus::delivered:
        break;
    }
  }
}

}  // namespace pavrel::win
