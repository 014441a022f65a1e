#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel {

// Out of line, so that each interface has one home for its type information.
FrameSource::~FrameSource() = default;
VideoEncoder::~VideoEncoder() = default;
SoundSource::~SoundSource() = default;
ByteReader::~ByteReader() = default;
PlatformBackend::~PlatformBackend() = default;

}  // namespace pavrel
