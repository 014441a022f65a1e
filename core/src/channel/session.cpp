#include "pavrel/core/channel/session.hpp"

#include <new>
#include <vector>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/proto/account_handle.hpp"

namespace pavrel {

std::optional<Incoming> decode_incoming(std::uint8_t kind, std::span<const std::uint8_t> payload) {
  switch (static_cast<FrameKind>(kind)) {
    case FrameKind::Control: {
      auto message = decode_control_message(payload);
      if (!message || message->is<ControlMessage::Unknown>()) return std::nullopt;
      return Incoming::Control{std::move(*message)};
    }
    case FrameKind::Video: {
      auto packet = VideoPacket::parse(payload);
      if (!packet) return std::nullopt;
      return Incoming::Video{std::move(*packet)};
    }
    case FrameKind::FileData:
      return Incoming::FileData{Bytes(payload.begin(), payload.end())};
    case FrameKind::Sound: {
      auto packet = SoundPacket::parse(payload);
      if (!packet) return std::nullopt;
      return Incoming::Sound{std::move(*packet)};
    }
  }
  return std::nullopt;
}

ConnResult<Session> Session::open(const Address& address, AccountHandle& account, const PeerOptions& options,
                                  const std::atomic<bool>* given_up) {
  Deadline deadline = std::chrono::steady_clock::now() + options.session_timeout;
  deadline.given_up = given_up;
  auto stream = connect_peer(address, account, options.session_timeout, given_up);
  if (!stream) return std::unexpected(std::move(stream.error()));
  Session session(std::move(*stream));

  Hello greeting;
  greeting.protocolVersion = kProtocolVersion;
  greeting.machineName = options.name;
  greeting.machineID = options.id;
  greeting.platform = options.platform;
  if (auto sent = session.send(ControlMessage::Hello{std::move(greeting)}); !sent) {
    return std::unexpected(std::move(sent.error()));
  }

  // Computed once: each read while waiting may take that long. An attempt
  // that may be given up reads a slice at a time instead, and looks at its
  // flag whenever a slice passes without the greeting.
  const auto left = time_left(deadline);
  if (!left) return std::unexpected(ConnectionError::TimedOut{});
  const auto wait = given_up != nullptr ? std::min<std::chrono::nanoseconds>(*left, kDeadlineSlice) : *left;
  if (auto set = session.set_read_timeout(wait); !set) return std::unexpected(std::move(set.error()));

  for (;;) {
    auto item = session.receive();
    if (!item) {
      if (given_up != nullptr && item.error().is<ConnectionError::TimedOut>() && time_left(deadline)) continue;
      return std::unexpected(std::move(item.error()));
    }
    const auto* control = item->get_if<Incoming::Control>();
    if (control == nullptr) continue;  // media and file bytes before the greeting are not acted on
    if (const auto* bye = control->message.get_if<ControlMessage::Bye>()) {
      return std::unexpected(ConnectionError::Bye{bye->reason});
    }
    if (const auto* hello = control->message.get_if<ControlMessage::Hello>()) {
      session.host_hello_ = hello->hello;
      if (auto cleared = session.set_read_timeout(std::nullopt); !cleared) {
        return std::unexpected(std::move(cleared.error()));
      }
      return session;
    }
  }
}

ConnResult<void> Session::send(const ControlMessage& message) {
  return stream_.write(control_frame(message));
}

ConnResult<Incoming> Session::receive() {
  for (;;) {
    // Decoded where it was opened; only the picture handed out is copied.
    auto frame = read_frame_view(stream_, buffer_);
    if (!frame) return std::unexpected(std::move(frame.error()));
    std::optional<Incoming> item;
    // What the host's frame decodes into is as large as the frame: memory
    // the system refuses for it fails this connection alone.
    try {
      item = decode_incoming(frame->kind, frame->payload);
    } catch (const std::bad_alloc&) {
      return std::unexpected(ConnectionError::OutOfMemory{});
    }
    drop_frame(buffer_, *frame);
    if (!item) continue;
    if (const auto* video = item->get_if<Incoming::Video>()) {
      // The host paces its stream by these acknowledgements.
      auto acked = send(ControlMessage::FrameAck{video->packet.stream_id, video->packet.pts_micros});
      if (!acked) return std::unexpected(std::move(acked.error()));
    }
    return std::move(*item);
  }
}

ConnResult<RunningSession> Session::start_writer(Held bound) && {
  auto halves = std::move(stream_).split();
  if (!halves) return std::unexpected(std::move(halves.error()));
  auto& [reader, writer] = *halves;
  if (auto set = writer.set_write_timeout(kWriterWriteTimeout); !set) {
    writer.shutdown();
    return std::unexpected(std::move(set.error()));
  }
  auto [sender, receiver] = make_writer_queue(bound);
  auto [ending, ended] = make_channel<std::monostate>();
  // Without a thread for the writer this session fails with the system's
  // words, as one whose connection broke does: each caller fails what it
  // opened the session for (a transfer, or the link's attempt, which it
  // makes again later), and the program runs on. The connection closes as
  // its halves go.
  auto thread = try_start_jthread(
      // `ending` goes as the thread ends, which ends `ended`.
      [](NoiseWriter half, WriterReceiver queue, Sender<std::monostate> /*ending*/) {
        run_session_writer(std::move(half), std::move(queue));
      },
      std::move(writer), std::move(receiver), std::move(ending));
  if (!thread) {
    reader.shutdown();
    return std::unexpected(ConnectionError::Io{std::move(thread.error())});
  }
  return RunningSession{std::move(*thread), std::move(reader), std::move(buffer_), std::move(sender),
                        std::move(ended)};
}

void RunningSession::let_writer_end_within(const Clock& clock, std::chrono::nanoseconds grace) {
  // Nothing is ever sent on it: it only ends.
  if (auto ended = writer_ended.recv_until(clock, clock.now() + grace); !ended && ended.error() == RecvError::Closed) {
    return;
  }
  // Both halves are one connection: shut through the reader's, the
  // writer's write or wait ends too.
  reader.shutdown();
}

void run_session_writer(NoiseWriter writer, WriterReceiver queue) {
  // A close says goodbye: a bye with an empty reason.
  run_frame_writer(std::move(writer), std::move(queue), control_frame(ControlMessage::Bye{""}));
}

}  // namespace pavrel
