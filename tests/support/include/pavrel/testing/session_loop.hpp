#pragma once
// One host session against the scripted platform on a clock moved by hand,
// its loop on a thread the fixture owns: what the session's tests share.
// The tests read what the session queued for the viewer from `writer` and
// feed it through `post`.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace pavrel::testing {

class SessionLoop {
 public:
  SessionLoop();
  // Ends the loop if it still runs, as the viewer's leaving would.
  ~SessionLoop();
  SessionLoop(const SessionLoop&) = delete;
  SessionLoop& operator=(const SessionLoop&) = delete;

  // A session on this fixture's platform, clock and queues, named "Desk".
  [[nodiscard]] HostSession make_session(bool swap = false);
  // Starts the session's loop on the fixture's thread.
  void run(bool swap = false);
  // Tells the loop the viewer left and joins it.
  void stop();
  void post(ControlMessage message);
  // Moves the clock one tick on once the loop sleeps on it.
  void tick();

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ScriptedPlatform> platform = std::make_shared<ScriptedPlatform>(clock, "Desk");
  ActivityRecorder recorder;
  HostOptions options;
  std::pair<WriterSender, WriterReceiver> writer = pavrel::testing::unbounded_writer_queue();
  std::pair<Sender<SessionInput>, Receiver<SessionInput>> inbox = make_channel<SessionInput>();
  std::optional<HostSession> session;

 private:
  std::jthread loop_;
};

}  // namespace pavrel::testing
