#pragma once
// The host's H.264 encoder: BGRA pictures turned into NV12 and fed to a
// Media Foundation encoder transform, in low-latency mode at a constant
// bit rate, its outputs handed out oldest first, one per picture.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/pixels.hpp"
#include "pavrel/windows/media_transform.hpp"

namespace pavrel::win {

inline constexpr std::uint32_t kMinOutputBuffer = 1'048'576;
inline constexpr std::uint32_t kGopLength = 7200;
inline constexpr std::uint32_t kHighProfile = 100;

// How an encoder is made: Media Foundation's start (once per process), and
// the encoder transform (its failure's bare message).
struct EncoderParts {
  std::function<PlatformResult<void>()> start_media;
  TransformMaker make_transform;
};

class H264Encoder final : public VideoEncoder {
 public:
  // Sets the transform up for pictures of the size at the rate; the first
  // failure ends it with its text.
  static PlatformResult<std::unique_ptr<H264Encoder>> create(const EncoderParts& parts, std::uint32_t width,
                                                             std::uint32_t height, std::uint32_t bits_per_second);

  H264Encoder(std::unique_ptr<MediaTransform> transform, std::uint32_t width, std::uint32_t height,
              std::uint32_t output_buffer_size);

  PlatformResult<std::optional<EncodedFrame>> encode(const CapturedFrame& picture, bool key_frame_wanted) override;
  void set_bitrate(std::uint32_t bits_per_second) override;

  [[nodiscard]] std::uint32_t output_buffer_size() const { return output_buffer_size_; }
  [[nodiscard]] std::uint64_t frame_index() const { return frame_index_; }

 private:
  PlatformResult<void> feed(const Nv12Picture& picture);

  std::deque<Bytes> pending_;
  std::unique_ptr<MediaTransform> transform_;
  std::uint64_t frame_index_ = 0;
  std::uint32_t width_;
  std::uint32_t height_;
  std::uint32_t output_buffer_size_;
  Nv12Picture nv12_;
};

}  // namespace pavrel::win
