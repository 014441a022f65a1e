#include "pavrel/windows/media_transform.hpp"

namespace pavrel::win {

TransformSample::~TransformSample() = default;
MediaTransform::~MediaTransform() = default;

SampleTiming sample_timing(std::uint64_t index) {
  return SampleTiming{static_cast<std::int64_t>(index) * kSampleDuration, kSampleDuration};
}

PlatformResult<void> StartOnce::run(const std::function<PlatformResult<void>()>& start) {
  std::call_once(once_, [&] { result_ = start(); });
  return result_;
}

}  // namespace pavrel::win
