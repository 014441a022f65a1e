#pragma once
// An open, encrypted and admitted connection to a peer over TCP, and its
// reading and writing halves after a split. Every socket operation blocks;
// deadlines are carried out as the socket's read and write time-outs.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "pavrel/core/channel/address.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/channel/noise_handshake.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/core/channel/record_buffer.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

class Clock;
class NoiseReader;
class NoiseWriter;

// The time by which an exchange on the socket must end, and the clock that
// tells it. On the real clock each socket call waits at most the time left,
// as its time-out. A clock of its own (a test's, moved by hand) cannot be
// waited on by the system, so each call there waits in short real slices
// (kDeadlineSlice) for the socket to be ready and asks the clock between
// them: the deadline passes when that clock says so. An exchange its owner
// may give up (a dial for a copy that a newer one replaced) waits in the
// same slices and asks its flag between them as well: once raised, the
// deadline counts as passed.
struct Deadline {
  // On the real clock.
  Deadline(std::chrono::steady_clock::time_point at) : at(at) {}  // NOLINT(google-explicit-constructor)
  // On the given clock, which outlives every call made with this deadline.
  Deadline(std::chrono::steady_clock::time_point at, const Clock& clock) : at(at), clock(&clock) {}

  // Whether the system cannot wait for it alone: each socket call then
  // waits a slice at a time, asking the clock and the flag between.
  [[nodiscard]] bool sliced() const { return clock != nullptr || given_up != nullptr; }

  std::chrono::steady_clock::time_point at;
  // Nothing for the real clock.
  const Clock* clock = nullptr;
  // Nothing when only the time ends the exchange; otherwise it outlives
  // every call made with this deadline.
  const std::atomic<bool>* given_up = nullptr;
};

// The deadline `timeout` from now on the clock (nothing, or the system's
// clock: the real one).
Deadline deadline_in(std::chrono::nanoseconds timeout, const Clock* clock = nullptr);

// How long a socket call waits, in real time, before a deadline on a clock
// of its own is asked again.
inline constexpr std::chrono::milliseconds kDeadlineSlice{5};
using Timeout = std::optional<std::chrono::nanoseconds>;

// Each socket read of the handshake is made into a buffer of this size;
// afterwards the record buffer offers at least as much to each read.
inline constexpr std::size_t kSocketReadSize = 65'536;
// A writer with a write time-out writes pieces of at most one whole record,
// each within the time-out.
inline constexpr std::size_t kWritePiece = kRecordHeaderSize + kMaxRecordCiphertext;
// A writing half seals records until they fill this much, then writes them.
inline constexpr std::size_t kSealBatchSize = 4 * kMaxRecordPlaintext;
// A buffer of the channel that grew past this for a large frame is given
// back once a frame much smaller than it has passed through.
inline constexpr std::size_t kKeptBufferCapacity = 1 << 20;

// The transport shared by the two halves of a split connection, under the
// lock "keys", held for one seal or one open and never across socket I/O.
using SharedTransport = std::shared_ptr<Guarded<NoiseTransport>>;

class NoiseStream {
 public:
  // The handshake on a connected socket; the peer is not yet admitted
  // (connect_peer and accept_peer in admission do that). The socket is
  // closed on failure.
  static ConnResult<NoiseStream> run_handshake(os::Socket socket, NoiseRole role,
                                               std::span<const std::uint8_t, 32> static_secret, Deadline deadline);

  NoiseStream(NoiseStream&&) noexcept = default;
  NoiseStream& operator=(NoiseStream&&) noexcept = default;

  // The next record's plaintext (first whatever was handed back with
  // `unread`). With a deadline, each socket read waits at most for the time
  // left; without, under the socket's current read time-out.
  ConnResult<Bytes> read_record(std::optional<Deadline> deadline = std::nullopt);
  // The same, appended to the buffer; on failure the buffer is as it was.
  ConnResult<void> read_record_into(Bytes& out, std::optional<Deadline> deadline = std::nullopt);
  // Hands back plaintext that was read but belongs to whoever reads next.
  void unread(Bytes plaintext);
  // Seals the plaintext into records, to be written here or elsewhere.
  ConnResult<Bytes> seal(std::span<const std::uint8_t> plaintext);
  // Seals the plaintext into records and writes them all, before the
  // deadline when there is one.
  ConnResult<void> write(std::span<const std::uint8_t> plaintext, std::optional<Deadline> deadline = std::nullopt);
  ConnResult<void> set_read_timeout(Timeout timeout);
  // Removes the read and write time-outs; the socket is closed on failure.
  ConnResult<void> clear_timeouts();
  // A second handle to the connection, for a thread that writes while this
  // one reads.
  ConnResult<os::Socket> duplicate_socket() const;
  // Ends the connection both ways; a write blocked on another handle returns.
  void shutdown();

  // Consumes the stream: the reader keeps this socket and the buffers, the
  // writer gets a second handle to the connection.
  ConnResult<std::pair<NoiseReader, NoiseWriter>> split() &&;

  [[nodiscard]] const Key32& peer_key() const { return peer_key_; }

 private:
  NoiseStream(os::Socket socket, NoiseTransport transport, Key32 peer_key, std::span<const std::uint8_t> ciphertext)
      : socket_(std::move(socket)), transport_(std::move(transport)), records_(ciphertext), peer_key_(peer_key) {}

  os::Socket socket_;
  NoiseTransport transport_;
  RecordBuffer records_;
  Bytes leftover_;
  Bytes sealed_;  // reused for every write
  Key32 peer_key_{};
};

class NoiseReader {
 public:
  // The next record's plaintext. With a deadline, each socket read waits at
  // most for the time left; without, under the socket's read time-out.
  ConnResult<Bytes> read_record(std::optional<Deadline> deadline = std::nullopt);
  // The same, appended to the buffer; on failure the buffer is as it was.
  ConnResult<void> read_record_into(Bytes& out, std::optional<Deadline> deadline = std::nullopt);
  ConnResult<void> set_read_timeout(Timeout timeout);
  // Ends the connection both ways and wakes a read blocked on this reader in
  // another thread; the reader stays usable only to fail.
  void shutdown();

 private:
  friend class NoiseStream;
  NoiseReader(os::Socket socket, RecordBuffer records, Bytes leftover, SharedTransport keys)
      : socket_(std::move(socket)),
        records_(std::move(records)),
        leftover_(std::move(leftover)),
        keys_(std::move(keys)) {}

  os::Socket socket_;
  RecordBuffer records_;
  Bytes leftover_;
  SharedTransport keys_;
};

class NoiseWriter {
 public:
  // Seals under "keys" into a buffer kept for the next write, a batch of
  // records at a time, and writes each batch: at once without a write
  // time-out, else in pieces of at most one record (65,537 bytes), each of
  // which must be written whole within it, however slowly the peer reads.
  ConnResult<void> write(std::span<const std::uint8_t> plaintext);
  // The frames one after another, each in records of its own, written as
  // above: frames that fit one batch go out in one write, and none is
  // copied before it is sealed.
  ConnResult<void> write_frames(std::span<const std::span<const std::uint8_t>> frames);
  ConnResult<void> set_write_timeout(Timeout timeout);
  // Ends the connection both ways; a read blocked on the reading half returns
  // on POSIX, not on Windows (the reader's own shutdown wakes it there).
  void shutdown();
  // Ends the sending direction, so that the peer reads everything written
  // and then the end, and reads and drops what the peer still sends until
  // the peer ends its side too, sends nothing for `quiet`, a read fails or
  // `wait` is over. A connection let go with received bytes unread, or that
  // receives bytes once let go, is reset, and the reset throws away whatever
  // was written but had not yet gone out: a peer that is still sending is
  // waited for. Reads on this handle, with a read time-out of its own (on
  // POSIX shared with the reading half): only for a connection that is
  // ending, whose reading half may still read but waits for nothing.
  void end_sending_and_drain(std::chrono::nanoseconds quiet, std::chrono::nanoseconds wait);

 private:
  friend class NoiseStream;
  NoiseWriter(os::Socket socket, SharedTransport keys) : socket_(std::move(socket)), keys_(std::move(keys)) {}

  os::Socket socket_;
  SharedTransport keys_;
  Timeout write_timeout_;
  Bytes sealed_;
};

// One whole frame out of the receive buffer (the plaintext received and
// not yet cut into frames), reading records as needed.
ConnResult<Frame> read_frame(NoiseReader& reader, Bytes& buffer);
ConnResult<Frame> read_frame(NoiseStream& stream, Bytes& buffer);

// The same frame left in place at the front of the receive buffer, for a
// caller that decodes it from there; drop_frame removes it once acted on.
ConnResult<FrameView> read_frame_view(NoiseReader& reader, Bytes& buffer);
ConnResult<FrameView> read_frame_view(NoiseStream& stream, Bytes& buffer);
// Removes the frame at the front, keeping what follows it in order. The
// buffer keeps its capacity unless a frame much smaller than it shows that
// a large one has passed.
void drop_frame(Bytes& buffer, const FrameView& frame);

// Gives back the capacity of a buffer that grew past kKeptBufferCapacity,
// once its use is a small part of it.
void release_if_oversized(Bytes& buffer, std::size_t used);

// Writes every byte with the time left until the deadline as write time-out
// (on a clock of its own: in pieces, each once the socket takes it at once).
ConnResult<void> write_with_deadline(os::Socket& socket, std::span<const std::uint8_t> bytes, Deadline deadline);

// The time left until the deadline, or nothing once it has passed or was
// given up.
std::optional<std::chrono::nanoseconds> time_left(Deadline deadline);

}  // namespace pavrel
