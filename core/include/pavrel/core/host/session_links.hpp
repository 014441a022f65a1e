#pragma once
// What the parts of a host session (its files, sound and clipboard) reach
// while they handle one item: the session's ways out, its platform, the
// state shared with the server, and its lock check. The session builds it
// for each call, so that no part holds a pointer into a session that moves.
// The session's own messages and reports leave through it as well, so that
// what a message is about in the writer's queue, and which reports reach
// the app now, is decided in one place for everything the session says.

#include <functional>
#include <memory>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/core/host/activity_gate.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/host_options.hpp"
#include "pavrel/core/host/host_shared.hpp"
#include "pavrel/core/host/host_stream.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/host/read_budget.hpp"
#include "pavrel/core/host/session_input.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

struct SessionLinks {
  const WriterSender& writer;
  const Sender<SessionInput>& inbox;
  const std::shared_ptr<PlatformBackend>& backend;
  const HostOptions& options;
  Clock::Instant created;  // the session clock's origin
  const std::string& computer_name;
  const std::shared_ptr<HostShared>& shared;
  ReadBudget& budget;
  // The session's workers, joined when it closes.
  OwnedThreads& workers;
  // Whether this computer is locked now; tells the viewer of a change, and
  // on locking closes every stream.
  std::function<bool()> check_lock;
  // The streams the session serves.
  const HostStreams& streams;
  // Holds back the reports a viewer can repeat at its rate.
  ActivityGate& activity_gate;

  // Encodes, frames and queues the message; a writer that has ended drops
  // it (the reader's Closed ends the loop). Past the writer's bound, a
  // message of which only the newest matters replaces the one of its kind
  // about the same stream that waits, when the stream is one the session
  // serves; about any other stream id a viewer names, it shares one slot
  // with every such message of its kind, so that no id makes a place of
  // its own.
  void send(const ControlMessage& message) const;
  // Reports to the app, unless the gate holds the record back for now.
  void emit(HostActivity activity) const;
};

}  // namespace pavrel
