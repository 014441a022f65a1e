#pragma once
// The viewer's requests that wait while the writer's queue holds more for
// the viewer than its bound, and the one step of the session loop that
// gives the next input to handle: a held request once the writer has room
// again, or the inbox's next item.
//
// Only a request whose handling may add to the writer's queue waits; what
// only acts on this computer, or lets the host's own sending go on, is
// handled at once, so that a viewer on a slow link keeps its input and its
// flow control. The rule is written out in held_requests.cpp, for every
// kind of input: a kind it does not name does not build.

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/session_input.hpp"

namespace pavrel {

class HeldRequests {
 public:
  // `writer` is the gauge of the writer's queue, `bound` what it may hold
  // before requests wait; `inbox` is woken with WriterRoom once it has room.
  HeldRequests(ChannelGauge writer, Held bound, Sender<SessionInput> inbox);

  // Whether handling the input may add to what is queued for the viewer:
  // such a request waits while the writer's queue is over its bound.
  static bool adds_to_writer(const SessionInput& input);

  // The next input to handle, in the viewer's order for what waits: once
  // the writer has room, what is held, in its order, before anything that
  // came after it (only the session's end and WriterRoom, on which the loop
  // looks at the writer again, overtake it); while it has none, the next
  // input that need not wait. TimedOut once the deadline has passed (the session's tick is
  // due), even while items keep coming; Closed when the inbox has ended.
  std::expected<SessionInput, RecvError> next(Receiver<SessionInput>& inbox, const Clock& clock,
                                              Clock::Instant deadline);

  // Whether the viewer said goodbye and its connection has ended: what it
  // sent before is handled in its order before the session ends, without
  // waiting for the writer.
  [[nodiscard]] bool after_goodbye() const { return goodbye_; }
  // How many inputs wait their turn.
  [[nodiscard]] std::size_t size() const { return held_.size(); }

 private:
  [[nodiscard]] bool writer_has_room() const;
  // Has the writer's queue wake the loop once it has room, or has ended.
  void watch_writer();
  // Whether an input from the inbox must go behind what is held.
  [[nodiscard]] bool must_wait(const SessionInput& input) const;
  // Whether a held input concerns that stream.
  [[nodiscard]] bool holds_stream(std::uint32_t stream_id) const;
  // Whether the front of what is held may go now.
  [[nodiscard]] bool held_ready() const;
  void hold(SessionInput input);

  ChannelGauge writer_;
  Held bound_;
  Sender<SessionInput> inbox_;
  // In the viewer's order: the requests that wait, and what must stay
  // behind them (the goodbye, a message about a stream a held one is about).
  std::deque<SessionInput> held_;
  // The one input taken from the inbox while what is held went, that need
  // not wait: it is next once nothing held may go.
  std::optional<SessionInput> after_;
  // A goodbye's Closed is held: nothing more comes from the viewer.
  bool goodbye_ = false;
};

}  // namespace pavrel
