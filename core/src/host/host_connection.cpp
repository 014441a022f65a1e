#include "pavrel/core/host/host_connection.hpp"

#include <chrono>
#include <functional>
#include <utility>

#include "pavrel/core/host/held_input.hpp"
#include "pavrel/core/host/host_reader.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/core/host/host_writer.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/base/clock.hpp"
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
// is dropped; a frame over the limit or a failed read ends the wait.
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
      buffer.insert(buffer.end(), record->begin(), record->end());
      continue;
    }
    const auto& frame = std::get<Frame>(*decoded);
    if (frame.kind != static_cast<std::uint8_t>(FrameKind::Control)) continue;
    auto message = decode_control_message(frame.payload);
    if (!message) continue;
    if (const auto* hello = message->get_if<ControlMessage::Hello>()) return ViewerHello{hello->hello, std::move(buffer)};
  }
}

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
  if (refusal) {
    if (auto sent = writer.write(control_frame(ControlMessage::Bye{std::move(*refusal)})); !sent) {
      return std::unexpected(std::move(sent.error()));
    }
    writer.shutdown();
    return {};  // a refused viewer is not a failed connection
  }

  // Attached before it is greeted: a viewer that has its hello must find
  // its start-up place free, or its next connection from the same address,
  // made at once, could be refused for a place still held by this one.
  auto [inbox, inbox_receiver] = make_channel<SessionInput>();
  c.registry->attach(std::move(c.slot), c.id, inbox);

  if (auto sent = writer.write(control_frame(ControlMessage::Hello{own})); !sent) {
    return std::unexpected(std::move(sent.error()));
  }
  if (auto set = reader.set_read_timeout(std::nullopt); !set) return std::unexpected(std::move(set.error()));

  // A viewer removed from the account while connected is told so and let go;
  // one removed by now finds the notice waiting when the session starts.
  auto listener = std::make_shared<LogListener>([inbox, account = c.account, viewer_key] {
    if (!account->is_member(viewer_key)) (void)inbox.send(SessionInput::Notice{kRemovedFromAccount});
  });
  c.account->add_listener(listener);
  (*listener)();

  auto [writer_queue, writer_receiver] = make_channel<WriterItem>();
  if (auto set = writer.set_write_timeout(timeout); !set) return std::unexpected(std::move(set.error()));
  std::thread writer_thread = start_thread(run_host_writer, std::move(writer_receiver), std::move(writer));
  auto budget = std::make_shared<ReadBudget>();
  // The reader works on this connection's reader, kept open here until the
  // thread is joined, so that its shutdown below wakes a blocked read without
  // the handle being closed (and reused) under it.
  std::thread reader_thread =
      start_thread(run_host_reader, std::ref(reader), std::move(viewer->rest), inbox, budget);

  const bool swap = swap_applies(c.options.swap_command_and_control, own.platform, viewer->hello.platform);
  const std::string viewer_name = viewer->hello.machineName;
  if (c.options.activity) c.options.activity(HostActivity::Connected{viewer_name, viewer->hello.platform});

  {
    HostSession session = HostSession::create(std::move(writer_queue), std::move(inbox), c.backend, c.options, swap);
    session.set_computer_name(own.machineName);
    session.set_shared(c.shared);
    session.set_read_budget(budget);
    auto outcome = session.run(std::move(inbox_receiver));
    session.close(std::move(outcome));
    budget->close();
  }
  if (c.options.activity) c.options.activity(HostActivity::Left{viewer_name});
  writer_thread.join();
  // The writer shut the connection down as it ended, but a read blocked on a
  // viewer that says nothing wakes on Windows only through the reader's own
  // handle.
  reader.shutdown();
  reader_thread.join();
  return {};
}

void run_connection(ConnectionContext context) {
  auto result = run_host_session(context);
  // A connection that ended before it attached gives its place back now.
  context.slot.release();
  context.registry->remove(context.id);
  if (!result && context.options.activity) {
    context.options.activity(HostActivity::ConnectionFailed{result.error().message()});
  }
}

}  // namespace pavrel
