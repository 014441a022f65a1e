#include "pavrel/core/host/host_stream.hpp"

namespace pavrel {

void HostStream::request_stop() {
  if (sound) sound->request_stop();
  video.request_stop();
}

void HostStream::stop() {
  if (sound) {
    sound->stop();
    sound.reset();
  }
  video.stop();
}

}  // namespace pavrel
