#pragma once
// The writing thread of a host session: everything the session and its
// threads queue goes out in batches, one write per batch.

#include "pavrel/base/queue.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/channel/frame_writer.hpp"

namespace pavrel {

// Writes what is queued, in order, until a close item (which writes nothing
// of its own: any bye was queued before it), a failed write or the last
// sender gone; then shuts the connection down both ways. Replies are
// signalled only after the write that carried their frame; a failed write
// drops them unsignalled. Afterwards the queue refuses new items.
void run_host_writer(WriterReceiver queue, NoiseWriter writer);

}  // namespace pavrel
