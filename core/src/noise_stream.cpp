#include "pavrel/core/noise_stream.hpp"

#include <algorithm>

#include "pavrel/proto/account_handle.hpp"

namespace pavrel {

namespace {

ConnectionError io_failure(IoError error) { return ConnectionError::from_io(std::move(error)); }

// The next record's plaintext off one reading handle: the leftover first,
// then whole records from the ciphertext buffer, reading the socket while
// none is complete. `open` opens one record's ciphertext.
template <class Open>
ConnResult<Bytes> next_record(os::Socket& socket, Bytes& ciphertext, Bytes& read_buffer, Bytes& leftover,
                              std::optional<Deadline> deadline, Open&& open) {
  if (!leftover.empty()) {
    Bytes out = std::move(leftover);
    leftover.clear();
    return out;
  }
  for (;;) {
    auto record = take_record(ciphertext);
    if (!record) return std::unexpected(std::move(record.error()));
    if (*record) return open(**record);
    if (deadline) {
      const auto left = time_left(*deadline);
      if (!left) return std::unexpected(ConnectionError::TimedOut{});
      if (auto set = socket.set_read_timeout(*left); !set) return std::unexpected(io_failure(std::move(set.error())));
    }
    auto got = socket.read(read_buffer);
    if (!got) return std::unexpected(io_failure(std::move(got.error())));
    if (*got == 0) return std::unexpected(ConnectionError::Closed{});
    ciphertext.insert(ciphertext.end(), read_buffer.begin(), read_buffer.begin() + static_cast<std::ptrdiff_t>(*got));
  }
}

ConnResult<void> configure_peer_socket(os::Socket& socket) {
  if (auto done = socket.set_nodelay(); !done) return std::unexpected(io_failure(std::move(done.error())));
  if (auto done = socket.set_keepalive(); !done) return std::unexpected(io_failure(std::move(done.error())));
  return {};
}

}  // namespace

std::optional<std::chrono::nanoseconds> time_left(Deadline deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
}

ConnResult<void> write_with_deadline(os::Socket& socket, std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (bytes.empty()) return {};
  const auto left = time_left(deadline);
  if (!left) return std::unexpected(ConnectionError::TimedOut{});
  if (auto set = socket.set_write_timeout(*left); !set) return std::unexpected(io_failure(std::move(set.error())));
  if (auto written = socket.write_all(bytes); !written) return std::unexpected(io_failure(std::move(written.error())));
  return {};
}

ConnResult<NoiseStream> NoiseStream::connect(const Address& address, AccountHandle& account,
                                             std::chrono::nanoseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  const std::string text = address_text(address);
  auto resolved = os::resolve(address.host, address.port);
  if (!resolved || resolved->empty()) return std::unexpected(ConnectionError::Unreachable{text});

  std::optional<os::Socket> socket;
  for (const os::SocketAddress& candidate : *resolved) {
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
  if (auto configured = configure_peer_socket(*socket); !configured) return std::unexpected(configured.error());

  auto stream = run_handshake(std::move(*socket), NoiseRole::Initiator, account.identity().noise_secret(), deadline);
  if (!stream) return stream;
  if (auto admitted = stream->admit_peer(account, deadline); !admitted) return std::unexpected(admitted.error());
  if (auto cleared = stream->clear_timeouts(); !cleared) return std::unexpected(cleared.error());
  return stream;
}

ConnResult<NoiseStream> NoiseStream::accept(os::Socket socket, AccountHandle& account,
                                            std::chrono::nanoseconds timeout) {
  const Deadline deadline = std::chrono::steady_clock::now() + timeout;
  if (auto configured = configure_peer_socket(socket); !configured) return std::unexpected(configured.error());
  auto stream = run_handshake(std::move(socket), NoiseRole::Responder, account.identity().noise_secret(), deadline);
  if (!stream) return stream;
  if (auto admitted = stream->admit_peer(account, deadline); !admitted) return std::unexpected(admitted.error());
  if (auto cleared = stream->clear_timeouts(); !cleared) return std::unexpected(cleared.error());
  return stream;
}

ConnResult<NoiseStream> NoiseStream::run_handshake(os::Socket socket, NoiseRole role,
                                                   std::span<const std::uint8_t, 32> static_secret,
                                                   Deadline deadline) {
  // Every early return drops the socket, which closes it.
  auto started = NoiseHandshake::create(role, static_secret);
  if (!started) return std::unexpected(std::move(started.error()));
  NoiseHandshake& handshake = started->handshake;
  if (auto sent = write_with_deadline(socket, started->initial, deadline); !sent) return std::unexpected(sent.error());

  Bytes buffer(kSocketReadSize);
  for (;;) {
    const auto left = time_left(deadline);
    if (!left) return std::unexpected(ConnectionError::TimedOut{});
    if (auto set = socket.set_read_timeout(*left); !set) return std::unexpected(io_failure(std::move(set.error())));
    auto got = socket.read(buffer);
    if (!got) return std::unexpected(io_failure(std::move(got.error())));
    if (*got == 0) return std::unexpected(ConnectionError::Closed{});
    auto step = handshake.receive(std::span<const std::uint8_t>(buffer.data(), *got));
    if (!step) return std::unexpected(std::move(step.error()));
    if (auto* send = std::get_if<HandshakeStep::Send>(&step->value)) {
      if (auto sent = write_with_deadline(socket, send->bytes, deadline); !sent) return std::unexpected(sent.error());
    } else if (auto* finished = std::get_if<HandshakeStep::Finished>(&step->value)) {
      if (auto sent = write_with_deadline(socket, finished->to_send, deadline); !sent) {
        return std::unexpected(sent.error());
      }
      return NoiseStream(std::move(socket), std::move(finished->transport), finished->peer_key,
                         std::move(finished->ciphertext), std::move(buffer));
    }
  }
}

ConnResult<Bytes> NoiseStream::read_record() { return read_record_until(std::nullopt); }

ConnResult<Bytes> NoiseStream::read_record_until(std::optional<Deadline> deadline) {
  return next_record(socket_, ciphertext_, read_buffer_, leftover_, deadline,
                     [this](std::span<const std::uint8_t> record) { return transport_.open_record(record); });
}

ConnResult<void> NoiseStream::write(std::span<const std::uint8_t> plaintext) {
  auto records = transport_.seal(plaintext);
  if (!records) return std::unexpected(std::move(records.error()));
  if (auto written = socket_.write_all(*records); !written) return std::unexpected(io_failure(std::move(written.error())));
  return {};
}

ConnResult<void> NoiseStream::set_read_timeout(Timeout timeout) {
  if (auto set = socket_.set_read_timeout(timeout); !set) return std::unexpected(io_failure(std::move(set.error())));
  return {};
}

ConnResult<void> NoiseStream::clear_timeouts() {
  auto cleared = socket_.set_read_timeout(std::nullopt);
  if (cleared) cleared = socket_.set_write_timeout(std::nullopt);
  if (!cleared) {
    socket_.close();
    return std::unexpected(io_failure(std::move(cleared.error())));
  }
  return {};
}

ConnResult<std::pair<NoiseReader, NoiseWriter>> NoiseStream::split() && {
  auto duplicate = socket_.duplicate();
  if (!duplicate) {
    socket_.close();
    return std::unexpected(io_failure(std::move(duplicate.error())));
  }
  auto keys = std::make_shared<Guarded<NoiseTransport>>("keys", std::move(transport_));
  NoiseReader reader(std::move(socket_), std::move(ciphertext_), std::move(read_buffer_), std::move(leftover_), keys);
  NoiseWriter writer(std::move(*duplicate), std::move(keys));
  return std::pair<NoiseReader, NoiseWriter>(std::move(reader), std::move(writer));
}

ConnResult<Bytes> NoiseReader::read_record(std::optional<Deadline> deadline) {
  return next_record(socket_, ciphertext_, read_buffer_, leftover_, deadline,
                     [this](std::span<const std::uint8_t> record) {
                       auto held = keys_->lock();
                       return held->open_record(record);
                     });
}

ConnResult<void> NoiseReader::set_read_timeout(Timeout timeout) {
  if (auto set = socket_.set_read_timeout(timeout); !set) return std::unexpected(io_failure(std::move(set.error())));
  return {};
}

ConnResult<void> NoiseWriter::write(std::span<const std::uint8_t> plaintext) {
  auto records = keys_->with([&](NoiseTransport& transport) { return transport.seal(plaintext); });
  if (!records) return std::unexpected(std::move(records.error()));
  std::span<const std::uint8_t> rest(*records);
  while (!rest.empty()) {
    const std::size_t piece = std::min(rest.size(), kSocketReadSize);
    if (auto written = socket_.write_all(rest.first(piece)); !written) {
      return std::unexpected(io_failure(std::move(written.error())));
    }
    rest = rest.subspan(piece);
  }
  return {};
}

ConnResult<void> NoiseWriter::set_write_timeout(Timeout timeout) {
  if (auto set = socket_.set_write_timeout(timeout); !set) return std::unexpected(io_failure(std::move(set.error())));
  return {};
}

void NoiseWriter::shutdown() { (void)socket_.shutdown_both(); }

namespace {

template <class Source>
ConnResult<Frame> read_frame_from(Source& source, Bytes& buffer) {
  for (;;) {
    auto decoded = decode_frame(buffer);
    if (!decoded) return std::unexpected(std::move(decoded.error()));
    if (auto* frame = std::get_if<Frame>(&*decoded)) return std::move(*frame);
    auto plaintext = source.read_record();
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    buffer.insert(buffer.end(), plaintext->begin(), plaintext->end());
  }
}

}  // namespace

ConnResult<Frame> read_frame(NoiseReader& reader, Bytes& buffer) { return read_frame_from(reader, buffer); }

ConnResult<Frame> read_frame(NoiseStream& stream, Bytes& buffer) { return read_frame_from(stream, buffer); }

}  // namespace pavrel
