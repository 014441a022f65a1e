#include "pavrel/core/host/host_connection.hpp"

#include <chrono>
#include <functional>
#include <new>
#include <utility>

#include "pavrel/core/host/held_input.hpp"
#include "pavrel/core/host/host_reader.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/core/host/host_writer.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/peer_memory.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/core/channel/admission.hpp"

namespace pavrel {
namespace {

struct ViewerHello {
  Hello hello;
  Bytes rest;  // what followed it, for the reader thread
};

// Waits for the viewer's hello before the deadline. Anything else before it
// is dropped; a frame over the limit, a failed read or a frame the system
// has no memory for (to hold, or once decoded) ends the wait.
ConnResult<ViewerHello> wait_for_hello(NoiseReader& reader, Deadline deadline) {
  Bytes buffer;
  for (;;) {
    auto decoded = decode_frame(buffer);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (std::holds_alternative<NeedMore>(*decoded)) {
      auto record = reader.read_record(deadline);
      if (!record) {
        if (!time_left(deadline)) return std::unexpected(ConnectionError::TimedOut{});
        return std::unexpected(std::move(record.error()));
      }
      if (!append_for_peer(buffer, *record)) return std::unexpected(ConnectionError::OutOfMemory{});
      continue;
    }
    const auto& frame = std::get<Frame>(*decoded);
    if (frame.kind != static_cast<std::uint8_t>(FrameKind::Control)) continue;
    // A control message decodes into as much as its frame holds.
    ConnResult<ControlMessage> message = std::unexpected(ConnectionError::OutOfMemory{});
    try {
      message = decode_control_message(frame.payload);
    } catch (const std::bad_alloc&) {
      return std::unexpected(ConnectionError::OutOfMemory{});
    }
    if (!message) continue;
    if (const auto* hello = message->get_if<ControlMessage::Hello>()) return ViewerHello{hello->hello, std::move(buffer)};
  }
}

// The writer thread's body, on the connection's own writer: it takes the
// writer only once the connection lets it go, after the hello written
// directly; a connection that ends before lets go of nothing, and its
// writer stays with it.
void run_host_writer_of(WriterReceiver queue, NoiseWriter& writer, OneshotReceiver<std::monostate> go) {
  if (!go.recv()) return;
  run_host_writer(std::move(queue), std::move(writer));
}

// Tells the viewer, before any hello, that this computer has no thread for
// its connection, and fails the connection with the system's words.
ConnResult<void> refuse_for_want_of_thread(NoiseWriter& writer, IoError error) {
  const std::string words = error.message();
  (void)writer.write(control_frame(ControlMessage::Bye{words}));
  writer.shutdown();
  return std::unexpected(ConnectionError::Io{std::move(error)});
}

// The connection's reader and writer threads, joined however the
// connection ends: the writer first, once what is queued for it is written
// (its queue is closed here, whether or not a session closed it), which
// shuts the connection down as it ends; then the reader, which no budget
// holds back any more. The reader is kept from the moment it starts, so
// that nothing that fails before the writer starts (the system's memory
// among it) can leave it running unjoined.
class ConnectionThreads {
 public:
  ConnectionThreads(NoiseReader& reader, WriterSender queue, std::shared_ptr<ReadBudget> budget,
                    std::thread reader_thread)
      : reader_(reader),
        queue_(std::move(queue)),
        budget_(std::move(budget)),
        reader_thread_(std::move(reader_thread)) {}
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;
  ~ConnectionThreads() { join(); }

  // The writer, waiting on `go` to take the connection's writer.
  void writer_started(std::thread writer_thread, OneshotSender<std::monostate> go) {
    writer_thread_ = std::move(writer_thread);
    go_.emplace(std::move(go));
  }

  // From here on the writer thread writes, and only it.
  void let_writer_go() {
    if (go_) std::move(*go_).send(std::monostate{});
    go_.reset();
  }

  void join() {
    go_.reset();
    queue_.close();
    if (writer_thread_.joinable()) writer_thread_.join();
    budget_->close();
    // The writer shut the connection down as it ended, but a read blocked on
    // a viewer that says nothing wakes on Windows only through the reader's
    // own handle.
    reader_.shutdown();
    if (reader_thread_.joinable()) reader_thread_.join();
  }

 private:
  NoiseReader& reader_;
  WriterSender queue_;
  std::shared_ptr<ReadBudget> budget_;
  std::optional<OneshotSender<std::monostate>> go_;
  std::thread reader_thread_;
  std::thread writer_thread_;
};

}  // namespace

std::string describe_version_mismatch(const Hello& own, std::uint32_t viewer_version) {
  return "Pavrel on " + own.machineName + " is " + (viewer_version < kProtocolVersion ? "a newer" : "an older") +
         " version (protocol " + std::to_string(kProtocolVersion) + ", where this computer has " +
         std::to_string(viewer_version) + ").";
}

std::optional<std::string> check_web_access(const AccountHandle& account, const Key32& viewer_key, bool allow_web,
                                            bool web) {
  const auto platform = account.member_platform(viewer_key);
  if (platform && *platform == "web") {
    if (allow_web) return std::nullopt;
    return "That computer isn't set to be used from the web. Turn on Allow from the web in Pavrel there.";
  }
  if (web) return "Only a web browser comes this way.";
  return std::nullopt;
}

ConnResult<void> run_host_session(ConnectionContext& c) {
  const auto timeout = c.options.handshake_timeout;
  // The handshake's time runs on the host's clock: on a clock of a test's
  // own it passes only when the test moves it, so that no load on the
  // machine can run a stranger's time out before the test has looked.
  const Clock* clock = c.options.clock.get();
  const Deadline deadline = deadline_in(timeout, clock);

  auto stream = accept_peer(std::move(c.socket), *c.account, timeout, clock);
  if (!stream) return std::unexpected(std::move(stream.error()));
  const Key32 viewer_key = stream->peer_key();
  auto halves = std::move(*stream).split();
  if (!halves) return std::unexpected(std::move(halves.error()));
  NoiseReader reader = std::move(halves->first);
  NoiseWriter writer = std::move(halves->second);
  // The direct writes before the writer thread are bounded too, so that a
  // viewer that never reads cannot hold this thread and its start-up place.
  if (auto set = writer.set_write_timeout(timeout); !set) return std::unexpected(std::move(set.error()));

  auto viewer = wait_for_hello(reader, deadline);
  if (!viewer) return std::unexpected(std::move(viewer.error()));

  // Built before the checks: the version text names this computer.
  const Hello own = c.backend->build_hello();
  std::optional<std::string> refusal;
  if (viewer->hello.protocolVersion != kProtocolVersion) {
    refusal = describe_version_mismatch(own, viewer->hello.protocolVersion);
  } else {
    refusal = check_web_access(*c.account, viewer_key, c.options.allow_web, c.web);
  }
  // Held until the session and its threads have ended.
  const std::optional<ComputerPlace> place =
      refusal ? std::nullopt : c.registry->take_computer_place(viewer_key, c.options.bounds.sessions_per_computer);
  if (!refusal && !place) refusal = kTooManyFromOneComputer;
  if (refusal) {
    if (auto sent = writer.write(control_frame(ControlMessage::Bye{std::move(*refusal)})); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
    writer.shutdown();
    return {};  // a refused viewer is not a failed connection
  }

  // The reader and writer start before the viewer is attached and greeted:
  // a connection the system has no thread for is told so with the system's
  // words and closed while it still holds its start-up place, which its end
  // gives back.
  if (auto set = reader.set_read_timeout(std::nullopt); !set) return std::unexpected(std::move(set.error()));
  auto [inbox, inbox_receiver] = make_channel<SessionInput>();
  // Its bytes are counted: the session bounds what it lets the viewer's
  // requests queue there.
  auto [writer_queue, writer_receiver] = make_writer_queue(c.options.bounds.writer);
  auto budget = std::make_shared<ReadBudget>(c.options.bounds.inbox);
  // The reader works on this connection's reader, kept open here until the
  // thread is joined, so that its shutdown below wakes a blocked read without
  // the handle being closed (and reused) under it.
  auto reader_thread = try_start_thread(run_host_reader, std::ref(reader), std::move(viewer->rest), inbox, budget);
  if (!reader_thread) return refuse_for_want_of_thread(writer, std::move(reader_thread.error()));
  ConnectionThreads threads{reader, writer_queue, budget, std::move(*reader_thread)};
  // The writer thread takes this connection's writer only once let go, so
  // that a refused start leaves it here to say why, and this thread writes
  // the hello.
  auto [go, going] = make_oneshot<std::monostate>();
  auto writer_thread =
      try_start_thread(run_host_writer_of, std::move(writer_receiver), std::ref(writer), std::move(going));
  if (!writer_thread) return refuse_for_want_of_thread(writer, std::move(writer_thread.error()));
  threads.writer_started(std::move(*writer_thread), std::move(go));

  // Attached before it is greeted: a viewer that has its hello must find
  // its start-up place free, or its next connection from the same address,
  // made at once, could be refused for a place still held by this one.
  c.registry->attach(std::move(c.slot), c.id, inbox, SessionLoad{budget, writer_queue.gauge()});

  if (auto sent = writer.write(control_frame(ControlMessage::Hello{own})); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  threads.let_writer_go();

  // A viewer removed from the account while connected is told so and let go,
  // what it asked for before unanswered; one removed by now finds the notice
  // waiting when the session starts.
  auto listener = std::make_shared<LogListener>([inbox, account = c.account, viewer_key] {
    if (!account->is_member(viewer_key)) (void)inbox.send_first(SessionInput::Notice{kRemovedFromAccount});
  });
  c.account->add_listener(listener);
  (*listener)();

  const bool swap = swap_applies(c.options.swap_command_and_control, own.platform, viewer->hello.platform);
  const std::string viewer_name = viewer->hello.machineName;
  if (c.options.activity) c.options.activity(HostActivity::Connected{viewer_name, viewer->hello.platform});

  {
    HostSession session = HostSession::create(std::move(writer_queue), std::move(inbox), c.backend, c.options, swap);
    std::optional<std::string> outcome;
    try {
      session.set_computer_name(own.machineName);
      session.set_shared(c.shared);
      session.set_read_budget(budget);
      outcome = session.run(std::move(inbox_receiver));
    } catch (...) {
      // A session that fails on the way (no memory for what it was doing)
      // is closed all the same: a file being sent would otherwise go on
      // queuing its chunks, and the join of its workers wait on it.
      session.close(std::nullopt);
      throw;
    }
    session.close(std::move(outcome));
    budget->close();
  }
  if (c.options.activity) c.options.activity(HostActivity::Left{viewer_name});
  threads.join();
  return {};
}

void run_connection(ConnectionContext context) {
  ConnResult<void> result;
  // Whatever the system has no memory for on the way ends this connection
  // alone, reported with our words; the host serves on.
  try {
    result = run_host_session(context);
  } catch (const std::bad_alloc&) {
    result = std::unexpected(ConnectionError::OutOfMemory{});
  }
  // A connection that ended before it attached gives its place back now.
  context.slot.release();
  context.registry->remove(context.id);
  if (!result && context.options.activity) {
    // Nothing may leave this thread's body: a report without memory for
    // its words goes unmade.
    try {
      context.options.activity(HostActivity::ConnectionFailed{result.error().message()});
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace pavrel
