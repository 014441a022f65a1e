#include "pavrel/core/channel/noise_stream.hpp"

#include <algorithm>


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

}  // namespace

std::optional<std::chrono::nanoseconds> time_left(Deadline deadline) {
  const auto now = std::chrono::steady_clock::now();
  if (now >= deadline) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
}

ConnResult<void> write_with_deadline(os::Socket& socket, std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (bytes.empty()) return {};
  if (!time_left(deadline)) return std::unexpected(ConnectionError::TimedOut{});
  if (auto written = socket.write_all_until(bytes, deadline); !written) {
    return std::unexpected(io_failure(std::move(written.error())));
  }
  return {};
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

ConnResult<Bytes> NoiseStream::read_record(std::optional<Deadline> deadline) {
  return next_record(socket_, ciphertext_, read_buffer_, leftover_, deadline,
                     [this](std::span<const std::uint8_t> record) { return transport_.open_record(record); });
}

void NoiseStream::unread(Bytes plaintext) {
  plaintext.insert(plaintext.end(), leftover_.begin(), leftover_.end());
  leftover_ = std::move(plaintext);
}

ConnResult<Bytes> NoiseStream::seal(std::span<const std::uint8_t> plaintext) { return transport_.seal(plaintext); }

ConnResult<void> NoiseStream::write(std::span<const std::uint8_t> plaintext, std::optional<Deadline> deadline) {
  auto records = transport_.seal(plaintext);
  if (!records) return std::unexpected(std::move(records.error()));
  if (deadline) return write_with_deadline(socket_, *records, *deadline);
  if (auto written = socket_.write_all(*records); !written) return std::unexpected(io_failure(std::move(written.error())));
  return {};
}

ConnResult<os::Socket> NoiseStream::duplicate_socket() const {
  auto duplicate = socket_.duplicate();
  if (!duplicate) return std::unexpected(io_failure(std::move(duplicate.error())));
  return std::move(*duplicate);
}

void NoiseStream::shutdown() { (void)socket_.shutdown_both(); }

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
    std::optional<Deadline> deadline;
    if (write_timeout_) deadline = std::chrono::steady_clock::now() + *write_timeout_;
    if (auto written = socket_.write_all_until(rest.first(piece), deadline); !written) {
      return std::unexpected(io_failure(std::move(written.error())));
    }
    rest = rest.subspan(piece);
  }
  return {};
}

ConnResult<void> NoiseWriter::set_write_timeout(Timeout timeout) {
  if (auto set = socket_.set_write_timeout(timeout); !set) return std::unexpected(io_failure(std::move(set.error())));
  write_timeout_ = timeout;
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
