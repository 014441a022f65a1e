#pragma once
// A portal's H.264 decoder: each video packet joined into one Annex B
// sample, fed to a Media Foundation decoder transform driven synchronously,
// and the NV12 pictures it gives converted to BGRA in the spare buffer. The
// packets come from another computer: pictures are sized by what was
// decoded, cropped to the packet's size and never enlarged by it, only the
// bytes inside a locked buffer are read, and after any failure the decoder
// waits for a key frame.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "pavrel/core/viewer/pipeline/h264_decoder.hpp"
#include "pavrel/windows/media_transform.hpp"

namespace pavrel::win {

// How a decoder is made: Media Foundation's start (once per process), and
// the decoder transform (its failure's bare message).
struct DecoderParts {
  std::function<PlatformResult<void>()> start_media;
  TransformMaker make_transform;
};

class MediaFoundationH264Decoder final : public H264Decoder {
 public:
  // Sets the transform up; the first failure ends it with its text.
  static std::expected<std::unique_ptr<MediaFoundationH264Decoder>, std::string> create(const DecoderParts& parts);

  explicit MediaFoundationH264Decoder(std::unique_ptr<MediaTransform> transform);

  DecodeResult decode(const VideoPacket& packet) override;
  void take_spare(Bytes buffer) override;

  // The output's NV12 type chosen again, its geometry read.
  friend PlatformResult<void> negotiate_decoder_output(MediaFoundationH264Decoder& decoder);
  // Every picture the transform holds taken out, converted at the smaller
  // of the output's size and the one asked; the last one is the answer.
  // A size of 0 drops them.
  friend PlatformResult<std::optional<Picture>> drain_pictures(MediaFoundationH264Decoder& decoder,
                                                               std::uint32_t width, std::uint32_t height);

  [[nodiscard]] std::uint32_t width() const { return width_; }
  [[nodiscard]] std::uint32_t height() const { return height_; }
  [[nodiscard]] std::uint32_t stride() const { return stride_; }
  [[nodiscard]] std::uint32_t output_buffer_size() const { return output_buffer_size_; }
  [[nodiscard]] bool provides_samples() const { return provides_samples_; }
  [[nodiscard]] std::uint64_t frame_index() const { return frame_index_; }

 private:
  PlatformResult<std::optional<Picture>> feed(const VideoPacket& packet);

  Bytes spare_;
  std::unique_ptr<MediaTransform> transform_;
  std::uint64_t frame_index_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t stride_ = 0;
  std::uint32_t output_buffer_size_ = 0;
  bool provides_samples_ = false;
  bool have_key_ = false;
};

PlatformResult<void> negotiate_decoder_output(MediaFoundationH264Decoder& decoder);
PlatformResult<std::optional<Picture>> drain_pictures(MediaFoundationH264Decoder& decoder, std::uint32_t width,
                                                      std::uint32_t height);

}  // namespace pavrel::win
