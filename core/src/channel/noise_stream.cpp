#include "pavrel/core/channel/noise_stream.hpp"

#include <algorithm>
#include <cstring>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/peer_memory.hpp"

namespace pavrel {

namespace {

ConnectionError io_failure(IoError error) { return ConnectionError::from_io(std::move(error)); }

// A piece written at a time against a deadline on a clock of its own, small
// enough that a socket found writable takes it without waiting for the peer.
constexpr std::size_t kSlicedWritePiece = 16'384;

// Readies the next read of the socket to end no later than the deadline: on
// the real clock as its read time-out; on a clock of its own, or with a flag
// that may give it up, by waiting, a slice at a time, until bytes wait to be
// read, asking the clock and the flag between.
ConnResult<void> bound_next_read(os::Socket& socket, const Deadline& deadline) {
  if (!deadline.sliced()) {
    const auto left = time_left(deadline);
    if (!left) return std::unexpected(ConnectionError::TimedOut{});
    if (auto set = socket.set_read_timeout(*left); !set) return std::unexpected(io_failure(std::move(set.error())));
    return {};
  }
  for (;;) {
    if (!time_left(deadline)) return std::unexpected(ConnectionError::TimedOut{});
    auto ready = socket.wait_readable(kDeadlineSlice);
    if (!ready) return std::unexpected(io_failure(std::move(ready.error())));
    if (*ready) return {};
  }
}

// Reads the socket until a whole record is at the front of the buffer.
// With a deadline, each read waits at most for the time left.
ConnResult<std::span<const std::uint8_t>> await_record(os::Socket& socket, RecordBuffer& records,
                                                       std::optional<Deadline> deadline) {
  for (;;) {
    auto front = records.front();
    if (!front) return std::unexpected(std::move(front.error()));
    if (*front) return **front;
    if (deadline) {
      if (auto bounded = bound_next_read(socket, *deadline); !bounded) return std::unexpected(bounded.error());
    }
    auto got = socket.read(records.free_space());
    if (!got) return std::unexpected(io_failure(std::move(got.error())));
    if (*got == 0) return std::unexpected(ConnectionError::Closed{});
    records.filled(*got);
  }
}

// The next record's plaintext off one reading handle, appended to `out`:
// the leftover first, then the front record, which is dropped only once it
// opened. `open_into` opens one record's ciphertext.
template <class OpenInto>
ConnResult<void> next_record_into(os::Socket& socket, RecordBuffer& records, Bytes& leftover, Bytes& out,
                                  std::optional<Deadline> deadline, OpenInto&& open_into) {
  if (!leftover.empty()) {
    if (out.empty()) {
      out.swap(leftover);
    } else if (!append_for_peer(out, leftover)) {
      return std::unexpected(ConnectionError::OutOfMemory{});
    }
    Bytes().swap(leftover);
    return {};
  }
  auto record = await_record(socket, records, deadline);
  if (!record) return std::unexpected(std::move(record.error()));
  if (auto opened = open_into(*record, out); !opened) return std::unexpected(std::move(opened.error()));
  records.pop_front();
  return {};
}

template <class OpenInto>
ConnResult<Bytes> next_record(os::Socket& socket, RecordBuffer& records, Bytes& leftover,
                              std::optional<Deadline> deadline, OpenInto&& open_into) {
  Bytes out;
  if (auto read = next_record_into(socket, records, leftover, out, deadline, open_into); !read) {
    return std::unexpected(std::move(read.error()));
  }
  return out;
}

// Sealed records onto the socket: at once without a write time-out, else in
// pieces that must each be written whole within it.
ConnResult<void> write_records(os::Socket& socket, std::span<const std::uint8_t> records, Timeout timeout) {
  if (!timeout) {
    if (auto written = socket.write_all(records); !written) return std::unexpected(io_failure(std::move(written.error())));
    return {};
  }
  while (!records.empty()) {
    const std::size_t piece = std::min(records.size(), kWritePiece);
    if (auto written = socket.write_all_until(records.first(piece), std::chrono::steady_clock::now() + *timeout);
        !written) {
      return std::unexpected(io_failure(std::move(written.error())));
    }
    records = records.subspan(piece);
  }
  return {};
}

}  // namespace

Deadline deadline_in(std::chrono::nanoseconds timeout, const Clock* clock) {
  // The system's clock is the real one: its deadlines go to the socket calls,
  // which the system times, rather than being asked a slice at a time.
  if (clock == nullptr || clock == system_clock().get()) {
    return Deadline(std::chrono::steady_clock::now() + timeout);
  }
  return Deadline(clock->now() + timeout, *clock);
}

std::optional<std::chrono::nanoseconds> time_left(Deadline deadline) {
  if (deadline.given_up != nullptr && deadline.given_up->load()) return std::nullopt;
  const auto now = deadline.clock != nullptr ? deadline.clock->now() : std::chrono::steady_clock::now();
  if (now >= deadline.at) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.at - now);
}

ConnResult<void> write_with_deadline(os::Socket& socket, std::span<const std::uint8_t> bytes, Deadline deadline) {
  if (bytes.empty()) return {};
  if (!deadline.sliced()) {
    if (!time_left(deadline)) return std::unexpected(ConnectionError::TimedOut{});
    if (auto written = socket.write_all_until(bytes, deadline.at); !written) {
      return std::unexpected(io_failure(std::move(written.error())));
    }
    return {};
  }
  // A send cut short by a time-out may leave unknown how much of it went
  // (Winsock says so), so each piece waits for the socket to take it at once.
  while (!bytes.empty()) {
    if (!time_left(deadline)) return std::unexpected(ConnectionError::TimedOut{});
    auto ready = socket.wait_writable(kDeadlineSlice);
    if (!ready) return std::unexpected(io_failure(std::move(ready.error())));
    if (!*ready) continue;
    auto sent = socket.write_ready(bytes.first(std::min(bytes.size(), kSlicedWritePiece)));
    if (!sent) return std::unexpected(io_failure(std::move(sent.error())));
    bytes = bytes.subspan(*sent);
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
    if (auto bounded = bound_next_read(socket, deadline); !bounded) return std::unexpected(bounded.error());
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
                         finished->ciphertext);
    }
  }
}

namespace {

// Opens one record into a buffer with the stream's own transport.
struct OpenDirect {
  NoiseTransport& transport;
  ConnResult<void> operator()(std::span<const std::uint8_t> record, Bytes& out) const {
    return transport.open_record_into(record, out);
  }
};

// Opens one record into a buffer under the shared transport's lock.
struct OpenShared {
  SharedTransport& keys;
  ConnResult<void> operator()(std::span<const std::uint8_t> record, Bytes& out) const {
    auto held = keys->lock();
    return held->open_record_into(record, out);
  }
};

}  // namespace

ConnResult<Bytes> NoiseStream::read_record(std::optional<Deadline> deadline) {
  return next_record(socket_, records_, leftover_, deadline, OpenDirect{transport_});
}

ConnResult<void> NoiseStream::read_record_into(Bytes& out, std::optional<Deadline> deadline) {
  return next_record_into(socket_, records_, leftover_, out, deadline, OpenDirect{transport_});
}

void NoiseStream::unread(Bytes plaintext) {
  plaintext.insert(plaintext.end(), leftover_.begin(), leftover_.end());
  leftover_ = std::move(plaintext);
}

ConnResult<Bytes> NoiseStream::seal(std::span<const std::uint8_t> plaintext) { return transport_.seal(plaintext); }

ConnResult<void> NoiseStream::write(std::span<const std::uint8_t> plaintext, std::optional<Deadline> deadline) {
  if (auto sealed = transport_.seal_into(plaintext, sealed_); !sealed) return std::unexpected(std::move(sealed.error()));
  auto written = deadline ? write_with_deadline(socket_, sealed_, *deadline) : write_records(socket_, sealed_, std::nullopt);
  release_if_oversized(sealed_, sealed_.size());
  return written;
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
  NoiseReader reader(std::move(socket_), std::move(records_), std::move(leftover_), keys);
  NoiseWriter writer(std::move(*duplicate), std::move(keys));
  return std::pair<NoiseReader, NoiseWriter>(std::move(reader), std::move(writer));
}

ConnResult<Bytes> NoiseReader::read_record(std::optional<Deadline> deadline) {
  return next_record(socket_, records_, leftover_, deadline, OpenShared{keys_});
}

ConnResult<void> NoiseReader::read_record_into(Bytes& out, std::optional<Deadline> deadline) {
  return next_record_into(socket_, records_, leftover_, out, deadline, OpenShared{keys_});
}

ConnResult<void> NoiseReader::set_read_timeout(Timeout timeout) {
  if (auto set = socket_.set_read_timeout(timeout); !set) return std::unexpected(io_failure(std::move(set.error())));
  return {};
}

ConnResult<void> NoiseWriter::write(std::span<const std::uint8_t> plaintext) {
  const std::span<const std::uint8_t> frames[] = {plaintext};
  return write_frames(frames);
}

ConnResult<void> NoiseWriter::write_frames(std::span<const std::span<const std::uint8_t>> frames) {
  // Sealed a batch of records at a time, each batch written before the next
  // is sealed: the peer opens the first records while the rest are sealed,
  // and the sealing buffer stays small whatever the frames' sizes.
  std::size_t next = 0;
  std::span<const std::uint8_t> rest;
  for (;;) {
    sealed_.clear();
    {
      auto held = keys_->lock();
      while (sealed_.size() < kSealBatchSize) {
        while (rest.empty() && next < frames.size()) rest = frames[next++];
        if (rest.empty()) break;
        const auto chunk = rest.first(std::min(rest.size(), kMaxRecordPlaintext));
        if (auto sealed = held->seal_record(chunk, sealed_); !sealed) return std::unexpected(std::move(sealed.error()));
        rest = rest.subspan(chunk.size());
      }
    }
    if (sealed_.empty()) return {};
    if (auto written = write_records(socket_, sealed_, write_timeout_); !written) return written;
  }
}

ConnResult<void> NoiseWriter::set_write_timeout(Timeout timeout) {
  if (auto set = socket_.set_write_timeout(timeout); !set) return std::unexpected(io_failure(std::move(set.error())));
  write_timeout_ = timeout;
  return {};
}

void NoiseWriter::shutdown() { (void)socket_.shutdown_both(); }

void NoiseWriter::end_sending_and_drain(std::chrono::nanoseconds quiet, std::chrono::nanoseconds wait) {
  if (!socket_.shutdown_send()) return;
  const auto until = std::chrono::steady_clock::now() + wait;
  Bytes dropped(kSocketReadSize);
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return;
    // Read only once bytes, the end or an error wait, and never for longer
    // than the slice: the reading half may still be reading and take the
    // bytes first, and this read would then wait for the peer's next bytes
    // with no bound but the time-out set on this handle here.
    const auto slice = std::min<std::chrono::nanoseconds>(quiet, until - now);
    auto ready = socket_.wait_readable(std::chrono::ceil<std::chrono::milliseconds>(slice));
    if (!ready || !*ready) return;
    if (!socket_.set_read_timeout(slice)) return;
    auto got = socket_.read(dropped);
    if (!got || *got == 0) return;
  }
}

void NoiseReader::shutdown() { (void)socket_.shutdown_both(); }

namespace {

template <class Source>
ConnResult<FrameView> frame_view_from(Source& source, Bytes& buffer) {
  for (;;) {
    auto found = find_frame(buffer);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) return **found;
    if (auto read = source.read_record_into(buffer); !read) return std::unexpected(std::move(read.error()));
  }
}

template <class Source>
ConnResult<Frame> read_frame_from(Source& source, Bytes& buffer) {
  auto view = frame_view_from(source, buffer);
  if (!view) return std::unexpected(std::move(view.error()));
  Frame frame{view->kind, {}};
  if (!append_for_peer(frame.payload, view->payload)) return std::unexpected(ConnectionError::OutOfMemory{});
  drop_frame(buffer, *view);
  return frame;
}

}  // namespace

ConnResult<Frame> read_frame(NoiseReader& reader, Bytes& buffer) { return read_frame_from(reader, buffer); }

ConnResult<Frame> read_frame(NoiseStream& stream, Bytes& buffer) { return read_frame_from(stream, buffer); }

ConnResult<FrameView> read_frame_view(NoiseReader& reader, Bytes& buffer) { return frame_view_from(reader, buffer); }

ConnResult<FrameView> read_frame_view(NoiseStream& stream, Bytes& buffer) { return frame_view_from(stream, buffer); }

void drop_frame(Bytes& buffer, const FrameView& frame) {
  // What follows a frame is at most the rest of one record, since records
  // are read only while the frame is incomplete: moving it is cheap.
  const std::size_t rest = buffer.size() - frame.size;
  if (buffer.capacity() > kKeptBufferCapacity && buffer.size() < buffer.capacity() / 16) {
    Bytes kept;
    kept.reserve(std::max(rest, 2 * kSocketReadSize));
    kept.assign(buffer.begin() + static_cast<std::ptrdiff_t>(frame.size), buffer.end());
    buffer.swap(kept);
    return;
  }
  if (rest != 0) std::memmove(buffer.data(), buffer.data() + frame.size, rest);
  buffer.resize(rest);
}

void release_if_oversized(Bytes& buffer, std::size_t used) {
  if (buffer.capacity() > kKeptBufferCapacity && used < buffer.capacity() / 16) Bytes().swap(buffer);
}

}  // namespace pavrel
