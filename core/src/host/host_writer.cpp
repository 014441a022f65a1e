#include "pavrel/core/host/host_writer.hpp"

#include "pavrel/core/channel/frame_writer.hpp"

namespace pavrel {

// The host's close writes nothing: any bye was sent before it.
void run_host_writer(WriterReceiver queue, NoiseWriter writer) {
  run_frame_writer(std::move(writer), std::move(queue), std::nullopt);
}

}  // namespace pavrel
