#pragma once
// The three XX handshake messages over a byte stream, each behind a 16-bit
// big-endian length, and the responder's confirmation record after them. No
// I/O here: the caller feeds the bytes that arrived and sends what it gets.

#include <optional>
#include <span>
#include <utility>
#include <variant>

#include "pavrel/core/channel/noise_protocol.hpp"
#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

// The side that connects starts the handshake; the side that accepts answers.
enum class NoiseRole { Initiator, Responder };

struct HandshakeStep {
  // Nothing to do until more bytes arrive.
  struct NeedMore {};
  // A handshake message (with its length) to send now; the handshake goes on.
  struct Send {
    Bytes bytes;
  };
  // Done: the transport, the peer's static key, what is still to be sent (the
  // responder's confirmation record) and the ciphertext that arrived behind
  // the handshake, which starts the connection's ciphertext buffer.
  struct Finished {
    NoiseTransport transport;
    Key32 peer_key{};
    Bytes to_send;
    Bytes ciphertext;
  };
  std::variant<NeedMore, Send, Finished> value;
};

class NoiseHandshake {
 public:
  struct Started;

  // Sets up the handshake with the static secret and the prologue every
  // computer shares; the initiator's first message comes back as the bytes
  // to send at once (nothing for the responder).
  static ConnResult<Started> create(NoiseRole role, std::span<const std::uint8_t, 32> static_secret);
  // The same with another prologue, for checking that such a peer is refused.
  static ConnResult<Started> create(NoiseRole role, std::span<const std::uint8_t, 32> static_secret,
                                    std::span<const std::uint8_t> prologue);

  // Consumes at most one handshake message or one confirmation record of
  // what has arrived; the rest stays buffered.
  ConnResult<HandshakeStep> receive(std::span<const std::uint8_t> bytes);

  // The next handshake message (empty payload) with its length in front.
  ConnResult<Bytes> write_message();
  // Turns the finished handshake into a transport and the peer's key.
  ConnResult<std::pair<NoiseTransport, Key32>> finish();
  // The empty record that tells the initiator its last message was taken.
  static ConnResult<Bytes> send_confirmation(NoiseTransport& transport);
  // The plaintext of the first record in the waiting slot, or nothing yet.
  ConnResult<std::optional<Bytes>> read_confirmation();

 private:
  struct Waiting {
    Key32 peer_key{};
    NoiseTransport transport;
    Bytes buffer;
  };

  NoiseHandshake(NoiseRole role, noise::HandshakeState state) : role_(role), state_(std::move(state)) {}
  ConnResult<HandshakeStep> receive_confirmation(std::span<const std::uint8_t> bytes);

  NoiseRole role_;
  Bytes buffer_;
  std::optional<noise::HandshakeState> state_;
  std::optional<Waiting> waiting_;
};

struct NoiseHandshake::Started {
  NoiseHandshake handshake;
  Bytes initial;
};

}  // namespace pavrel
