#pragma once
// The reading thread of a host session: the viewer's frames become inbox
// items under the read budget, and the end of the connection becomes
// Closed.

#include <memory>
#include <optional>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/read_budget.hpp"
#include "pavrel/core/host/session_input.hpp"
#include "pavrel/core/channel/noise_stream.hpp"

namespace pavrel {

// What one frame from the viewer becomes: a control message (never Unknown)
// or file bytes; nothing for a message that does not decode, an Unknown
// one, or a frame of a kind the host does not take.
std::optional<SessionInput> host_input_from_frame(Frame frame);

// Reads frames, first from the buffer, until the connection ends (then posts
// Closed: after what is queued when the viewer's last message was its bye,
// ahead of it otherwise; or a Notice of kOutOfMemoryText, ahead of what is
// queued, when the system had no memory for the viewer's frame) or the
// inbox is closed. Each input takes its place in the budget (one input, its
// frame's bytes) before it is posted. The reader belongs to the caller, which
// keeps it (and so its socket) open until this has returned, so that another
// thread may shut it down to wake a blocked read. The reader thread's body.
void run_host_reader(NoiseReader& reader, Bytes buffer, Sender<SessionInput> inbox, std::shared_ptr<ReadBudget> budget);

}  // namespace pavrel
