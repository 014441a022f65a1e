#pragma once
// The Windows backend as a host process has it, with what Wine lacks played
// by a script: the window list, the input, the clipboard and the files are
// the real backend's, over the desktop the process sees; the capture gives
// blank pictures of the stream's size at about 30 a second, and the encoder
// gives the access units of a real H.264 stream (made by a test with an
// access-unit delimiter before each picture), each once and in order, then
// nothing. A key frame asked for skips ahead to the next key frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/core/host/platform_backend.hpp"

namespace pavrel::win::testing {

struct StreamedPictures {
  std::vector<Bytes> access_units;  // Annex B, one picture each
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Wine answers no DWM query: the frame it would give is the window's own
// rectangle, and no window is cloaked.
std::shared_ptr<PlatformBackend> make_streamed_backend(std::string name, std::string machine_id,
                                                       StreamedPictures pictures);

}  // namespace pavrel::win::testing
