#include "pavrel/core/channel/admission.hpp"

#include <new>

#include "pavrel/base/peer_memory.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/channel/frame_writer.hpp"

#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

DeviceLogExchange::DeviceLogExchange(AccountHandle& account, const Key32& peer_key)
    : peer_key_(peer_key), was_member_(account.is_member(peer_key)) {
  if (was_member_) own_frame_ = encode_device_log_frame(account);
}

std::optional<Bytes> DeviceLogExchange::take_own_frame() {
  std::optional<Bytes> frame = std::move(own_frame_);
  own_frame_.reset();
  return frame;
}

ConnResult<DeviceLogExchange::Outcome> DeviceLogExchange::receive(AccountHandle& account,
                                                                  std::span<const std::uint8_t> plaintext) {
  if (let_in_) return std::unexpected(ConnectionError::Malformed{"a device log after the peer was let in"});
  received_ += plaintext.size();
  if (received_ > kDeviceLogLimit) return std::unexpected(ConnectionError::Malformed{"a device log over the limit"});
  if (!append_for_peer(buffer_, plaintext)) return std::unexpected(ConnectionError::OutOfMemory{});

  auto decoded = decode_frame(buffer_);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  auto* frame = std::get_if<Frame>(&*decoded);
  if (frame == nullptr) return Outcome{NeedMore{}};
  auto message = decode_control_message(frame->payload);
  if (!message) return std::unexpected(std::move(message.error()));
  const auto* log = message->get_if<ControlMessage::Log>();
  if (frame->kind != static_cast<std::uint8_t>(FrameKind::Control) || log == nullptr) {
    return std::unexpected(ConnectionError::Malformed{"something other than a device log first"});
  }

  // Whatever the peer's log adds is kept even when the peer is refused.
  (void)account.absorb(log->entries);
  if (!account.is_member(peer_key_)) return std::unexpected(ConnectionError::NotOnAccount{});

  let_in_ = true;
  Admitted admitted;
  admitted.rest = std::move(buffer_);
  buffer_.clear();
  if (!was_member_) admitted.own_frame = encode_device_log_frame(account);
  return Outcome{std::move(admitted)};
}

Bytes encode_device_log_frame(AccountHandle& account) {
  return control_frame(ControlMessage::Log{account.entries()});
}

ConnResult<std::optional<Bytes>> read_device_log(NoiseStream& stream, DeviceLogExchange& exchange,
                                                 AccountHandle& account, Deadline deadline) {
  for (;;) {
    if (!time_left(deadline)) return std::unexpected(ConnectionError::TimedOut{});
    // The deadline bounds every socket read, so a peer that trickles bytes
    // cannot stretch the exchange past it.
    auto plaintext = stream.read_record(deadline);
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    // The peer's log decodes into as much as it sent: memory the system
    // refuses for it fails this connection alone.
    ConnResult<DeviceLogExchange::Outcome> outcome = std::unexpected(ConnectionError::OutOfMemory{});
    try {
      outcome = exchange.receive(account, *plaintext);
    } catch (const std::bad_alloc&) {
      outcome = std::unexpected(ConnectionError::OutOfMemory{});
    }
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (auto* admitted = std::get_if<DeviceLogExchange::Admitted>(&*outcome)) {
      stream.unread(std::move(admitted->rest));
      return std::move(admitted->own_frame);
    }
  }
}

ConnResult<void> send_log_thread(os::Socket socket, Bytes records, Deadline deadline) {
  auto written = write_with_deadline(socket, records, deadline);
  socket.close();
  return written;
}

ConnResult<std::optional<Bytes>> exchange_device_logs(NoiseStream& stream, DeviceLogExchange& exchange,
                                                      AccountHandle& account, Deadline deadline, Bytes records,
                                                      os::Socket duplicate) {
  ConnResult<void> sent;
  auto sender = try_start_thread([&sent, socket = std::move(duplicate), records = std::move(records), deadline]() mutable {
    sent = send_log_thread(std::move(socket), std::move(records), deadline);
  });
  // Without a thread to send the log beside the read, the two ends' writes
  // could wait on each other: the connection fails with the system's words.
  if (!sender) return std::unexpected(ConnectionError::Io{std::move(sender.error())});
  auto read = read_device_log(stream, exchange, account, deadline);
  // Shutting the connection down ends a write still blocked on the sender
  // thread. A refused peer is left alone: it gets to read what was sent.
  if (!read && !read.error().is<ConnectionError::NotOnAccount>()) stream.shutdown();
  sender->join();
  if (!read) return read;
  if (!sent) return std::unexpected(std::move(sent.error()));
  return read;
}

ConnResult<void> admit_peer(NoiseStream& stream, AccountHandle& account, Deadline deadline) {
  DeviceLogExchange exchange(account, stream.peer_key());
  ConnResult<std::optional<Bytes>> outcome;
  auto frame = exchange.take_own_frame();
  if (frame && frame->size() <= kInlineLogBytes) {
    // Written before the peer's log is read, on this thread: both ends'
    // buffers take a log this small while the peer writes its own, so the
    // two writes cannot wait on each other, and no thread is started on
    // every connection's path. The read's failure tells more than the
    // write's (a peer that refuses this computer closes the connection).
    auto sent = stream.write(*frame, deadline);
    outcome = read_device_log(stream, exchange, account, deadline);
    if (outcome && !sent) outcome = std::unexpected(std::move(sent.error()));
  } else if (frame) {
    auto records = stream.seal(*frame);
    if (!records) return std::unexpected(std::move(records.error()));
    auto duplicate = stream.duplicate_socket();
    if (!duplicate) return std::unexpected(std::move(duplicate.error()));
    outcome = exchange_device_logs(stream, exchange, account, deadline, std::move(*records), std::move(*duplicate));
  } else {
    outcome = read_device_log(stream, exchange, account, deadline);
  }

  if (!outcome) {
    const ConnectionError& error = outcome.error();
    // A peer that refuses this computer closes the connection, and one that
    // does not know it never sends its log.
    if (error.is<ConnectionError::Closed>() ||
        (error.is<ConnectionError::TimedOut>() && !exchange.peer_was_member())) {
      return std::unexpected(ConnectionError::NotOnAccount{});
    }
    return std::unexpected(error);
  }
  if (*outcome) return stream.write(**outcome, deadline);
  return {};
}

namespace {

ConnectionError io_failure(IoError error) { return ConnectionError::from_io(std::move(error)); }

ConnResult<void> configure_peer_socket(os::Socket& socket) {
  if (auto done = socket.set_nodelay(); !done) return std::unexpected(io_failure(std::move(done.error())));
  if (auto done = socket.set_keepalive(); !done) return std::unexpected(io_failure(std::move(done.error())));
  return {};
}

// What both ends do once the socket is connected: the handshake, admission,
// and no time-outs left behind for the session.
ConnResult<NoiseStream> open_admitted(os::Socket socket, NoiseRole role, AccountHandle& account, Deadline deadline) {
  if (auto configured = configure_peer_socket(socket); !configured) return std::unexpected(configured.error());
  auto stream = NoiseStream::run_handshake(std::move(socket), role, account.identity().noise_secret(), deadline);
  if (!stream) return stream;
  if (auto admitted = admit_peer(*stream, account, deadline); !admitted) return std::unexpected(admitted.error());
  if (auto cleared = stream->clear_timeouts(); !cleared) return std::unexpected(cleared.error());
  return stream;
}

}  // namespace

ConnResult<NoiseStream> connect_peer(const Address& address, AccountHandle& account,
                                     std::chrono::nanoseconds timeout, const std::atomic<bool>* given_up) {
  Deadline deadline = std::chrono::steady_clock::now() + timeout;
  deadline.given_up = given_up;
  const std::string text = address_text(address);
  auto resolved = os::resolve(address.host, address.port);
  if (!resolved || resolved->empty()) return std::unexpected(ConnectionError::Unreachable{text});
  return connect_peer_at(*resolved, text, account, deadline);
}

ConnResult<NoiseStream> connect_peer_at(std::span<const os::SocketAddress> candidates, const std::string& text,
                                        AccountHandle& account, Deadline deadline) {
  std::optional<os::Socket> socket;
  for (const os::SocketAddress& candidate : candidates) {
    const auto left = time_left(deadline);
    if (!left) continue;
    // A failed attempt is forgotten: the caller learns only that no address
    // answered, or that time ran out.
    if (auto connected = os::Socket::connect(candidate, *left)) {
      socket = std::move(*connected);
      break;
    }
  }
  if (!socket) {
    if (time_left(deadline)) return std::unexpected(ConnectionError::Unreachable{text});
    return std::unexpected(ConnectionError::TimedOut{});
  }
  return open_admitted(std::move(*socket), NoiseRole::Initiator, account, deadline);
}

ConnResult<NoiseStream> accept_peer(os::Socket socket, AccountHandle& account, std::chrono::nanoseconds timeout,
                                    const Clock* clock) {
  const Deadline deadline = deadline_in(timeout, clock);
  return open_admitted(std::move(socket), NoiseRole::Responder, account, deadline);
}

}  // namespace pavrel
