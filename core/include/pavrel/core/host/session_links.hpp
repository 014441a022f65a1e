#pragma once
// What the parts of a host session (its files, sound and clipboard) reach
// while they handle one item: the session's ways out, its platform, the
// state shared with the server, and its lock check. The session builds it
// for each call, so that no part holds a pointer into a session that moves.

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/channel/frame_writer.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/host_options.hpp"
#include "pavrel/core/host/host_shared.hpp"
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

  // Encodes, frames and queues the message; a writer that has ended drops
  // it (the reader's Closed ends the loop).
  void send(const ControlMessage& message) const { send_control(writer, message); }
  void emit(HostActivity activity) const {
    if (options.activity) options.activity(std::move(activity));
  }
};

}  // namespace pavrel
