#pragma once
// A Media Foundation transform driven synchronously, as the H.264 encoder
// and decoder drive it: media types set and offered, messages, stream
// information, input samples with their time, and output rounds. The
// Windows object sits behind `MediaTransform`, so that the rules around it
// are tested with a scripted transform.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel::win {

// Every sample counts as 1/60 s, in units of 100 ns, whatever the real
// time between pictures.
inline constexpr std::int64_t kSampleDuration = 166'667;

struct SampleTiming {
  std::int64_t time = 0;
  std::int64_t duration = 0;
  bool operator==(const SampleTiming&) const = default;
};

// The sample time of the picture fed as number `index` (from 0).
SampleTiming sample_timing(std::uint64_t index);

enum class VideoFormat { h264, nv12, other };

// A video media type to set. With a size, it also says 60 pictures a
// second, square pixels and progressive pictures; without (0 × 0), only the
// major type and the format.
struct VideoType {
  VideoFormat format = VideoFormat::other;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::uint32_t> average_bitrate;
  std::optional<std::uint32_t> profile;
  bool operator==(const VideoType&) const = default;
};

// A media type that could not be made, or that the transform refused
// (`refused`): callers put their context only before a refusal.
struct TypeFailure {
  bool refused = false;
  std::string message;
  bool operator==(const TypeFailure&) const = default;
};

// What an offered output type says: its format, its frame size (0 × 0
// when it states none) and its default stride when it states one.
struct OfferedType {
  VideoFormat format = VideoFormat::other;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::int32_t> default_stride;
  bool operator==(const OfferedType&) const = default;
};

enum class TransformMessage { begin_streaming, start_of_stream, flush };

// Output stream information: the buffer size it asks for and its flags.
struct StreamInfo {
  std::uint32_t buffer_size = 0;
  std::uint32_t flags = 0;
};
inline constexpr std::uint32_t kProvidesSamples = 0x100;
inline constexpr std::uint32_t kCanProvideSamples = 0x200;

// The codec settings this system makes, each with its VARIANT type.
enum class CodecSetting {
  low_latency,
  b_picture_count,
  gop_size,
  rate_control_mode,
  mean_bit_rate,
  force_key_frame,
};
inline constexpr std::uint16_t kVariantBool = 11;  // VT_BOOL: a value of 1 is written VARIANT_TRUE
inline constexpr std::uint16_t kVariantUint32 = 19;  // VT_UI4
struct CodecValue {
  std::uint16_t type = kVariantUint32;
  std::uint32_t value = 0;
  bool operator==(const CodecValue&) const = default;
};

// An input sample the transform made; fed once, or again after the
// transform refused it.
class TransformSample {
 public:
  virtual ~TransformSample();
};

// The transform refused the input for now (it holds output first); the
// message says so as Windows does.
struct InputAnswer {
  bool accepted = true;
  std::string refusal;
};

// Which buffer of an output sample is read: the sample as one contiguous
// buffer (the encoder), or its first buffer with its pitch when it has one
// (the decoder's pictures).
enum class OutputAccess { contiguous, first_buffer };

struct OutputRequest {
  // The size of the new buffer offered; none when the transform provides
  // its own samples.
  std::optional<std::uint32_t> buffer_size;
  OutputAccess access = OutputAccess::contiguous;
};

// An output sample's bytes while they are locked, with the row pitch of a
// two-dimensional buffer. A plain buffer's bytes are its current length; a
// two-dimensional buffer's are the whole buffer as its lock bounds it, with
// scan line 0 `first_line` bytes in.
struct OutputView {
  std::span<const std::uint8_t> bytes;
  std::optional<std::int32_t> pitch;
  std::size_t first_line = 0;
};

enum class OutputStatus { need_more_input, stream_change, no_sample, delivered };
// Takes an output's bytes while they are locked.
using OutputTaker = std::function<PlatformResult<void>(const OutputView&)>;

class MediaTransform {
 public:
  virtual ~MediaTransform();
  [[nodiscard]] virtual bool has_codec_api() const = 0;
  // Through the codec interface; a transform without one refuses.
  virtual PlatformResult<void> set_codec_value(CodecSetting setting, CodecValue value) = 0;
  // Low latency as a 32-bit value in the transform's attribute store.
  virtual PlatformResult<void> set_low_latency_attribute() = 0;
  // On stream 0, no flags.
  virtual std::expected<void, TypeFailure> set_output_type(const VideoType& type) = 0;
  virtual std::expected<void, TypeFailure> set_input_type(const VideoType& type) = 0;
  // The output type offered at the index; a failure past the last.
  virtual PlatformResult<OfferedType> output_available_type(std::uint32_t index) = 0;
  // Sets the output type offered at the index.
  virtual PlatformResult<void> set_output_available_type(std::uint32_t index) = 0;
  virtual PlatformResult<void> process_message(TransformMessage message) = 0;
  virtual PlatformResult<StreamInfo> output_stream_info() = 0;
  // A sample holding a copy of the bytes, timed as picture number `index`.
  virtual PlatformResult<std::unique_ptr<TransformSample>> make_input(std::span<const std::uint8_t> bytes,
                                                                      std::uint64_t index, bool clean_point) = 0;
  virtual PlatformResult<InputAnswer> process_input(TransformSample& sample) = 0;
  // One output round: a new sample holding a new buffer (unless the
  // transform provides samples), the output asked for, events released.
  // A delivered sample's bytes go to `take` while locked.
  virtual PlatformResult<OutputStatus> process_output(const OutputRequest& request, const OutputTaker& take) = 0;
};

using TransformMaker = std::function<PlatformResult<std::unique_ptr<MediaTransform>>()>;

// A start that runs once in the life of its owner: the first caller runs
// it, callers meanwhile wait, and every caller gets the kept result.
class StartOnce {
 public:
  PlatformResult<void> run(const std::function<PlatformResult<void>()>& start);

 private:
  std::once_flag once_;
  PlatformResult<void> result_;
};

}  // namespace pavrel::win
