#pragma once
// An open, encrypted and admitted connection to a peer over TCP, and its
// reading and writing halves after a split. Every socket operation blocks;
// deadlines are carried out as the socket's read and write time-outs.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "pavrel/core/channel/address.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/channel/noise_handshake.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

class NoiseReader;
class NoiseWriter;

using Deadline = std::chrono::steady_clock::time_point;
using Timeout = std::optional<std::chrono::nanoseconds>;

// Each socket read is made into a buffer of this size.
inline constexpr std::size_t kSocketReadSize = 65'536;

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
  NoiseStream(os::Socket socket, NoiseTransport transport, Key32 peer_key, Bytes ciphertext, Bytes read_buffer)
      : socket_(std::move(socket)),
        transport_(std::move(transport)),
        ciphertext_(std::move(ciphertext)),
        read_buffer_(std::move(read_buffer)),
        peer_key_(peer_key) {}

  os::Socket socket_;
  NoiseTransport transport_;
  Bytes ciphertext_;
  Bytes read_buffer_;
  Bytes leftover_;
  Key32 peer_key_{};
};

class NoiseReader {
 public:
  // The next record's plaintext. With a deadline, each socket read waits at
  // most for the time left; without, under the socket's read time-out.
  ConnResult<Bytes> read_record(std::optional<Deadline> deadline = std::nullopt);
  ConnResult<void> set_read_timeout(Timeout timeout);

 private:
  friend class NoiseStream;
  NoiseReader(os::Socket socket, Bytes ciphertext, Bytes read_buffer, Bytes leftover, SharedTransport keys)
      : socket_(std::move(socket)),
        ciphertext_(std::move(ciphertext)),
        read_buffer_(std::move(read_buffer)),
        leftover_(std::move(leftover)),
        keys_(std::move(keys)) {}

  os::Socket socket_;
  Bytes ciphertext_;
  Bytes read_buffer_;
  Bytes leftover_;
  SharedTransport keys_;
};

class NoiseWriter {
 public:
  // Seals under "keys", then writes the records in pieces of at most
  // 65,536 bytes. With a write time-out, each piece must be written whole
  // within it, however slowly the peer reads.
  ConnResult<void> write(std::span<const std::uint8_t> plaintext);
  ConnResult<void> set_write_timeout(Timeout timeout);
  // Ends the connection both ways, for the reading half too.
  void shutdown();

 private:
  friend class NoiseStream;
  NoiseWriter(os::Socket socket, SharedTransport keys) : socket_(std::move(socket)), keys_(std::move(keys)) {}

  os::Socket socket_;
  SharedTransport keys_;
  Timeout write_timeout_;
};

// One whole frame out of the receive buffer, reading records as needed.
ConnResult<Frame> read_frame(NoiseReader& reader, Bytes& buffer);
ConnResult<Frame> read_frame(NoiseStream& stream, Bytes& buffer);

// Writes every byte with the time left until the deadline as write time-out.
ConnResult<void> write_with_deadline(os::Socket& socket, std::span<const std::uint8_t> bytes, Deadline deadline);

// The time left until the deadline, or nothing once it has passed.
std::optional<std::chrono::nanoseconds> time_left(Deadline deadline);

}  // namespace pavrel
