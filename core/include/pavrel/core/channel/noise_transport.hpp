#pragma once
// Encrypted records on a peer connection: a 16-bit big-endian length, then
// the ciphertext of at most 65,519 bytes of plaintext and its 16-byte tag.

#include <cstddef>
#include <optional>
#include <span>

#include "pavrel/core/channel/noise_protocol.hpp"
#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

inline constexpr std::size_t kRecordTagSize = 16;
inline constexpr std::size_t kRecordHeaderSize = 2;
inline constexpr std::size_t kMaxRecordCiphertext = 65'535;
inline constexpr std::size_t kMaxRecordPlaintext = kMaxRecordCiphertext - kRecordTagSize;  // 65,519

// The two cipher states of a finished handshake. Records must be opened in
// the order they were sealed, since each direction's nonce counts records.
class NoiseTransport {
 public:
  NoiseTransport(noise::CipherState send, noise::CipherState receive)
      : send_(std::move(send)), receive_(std::move(receive)) {}

  // Cuts the plaintext into records of at most 65,519 bytes and returns them
  // concatenated; an empty plaintext gives no record at all.
  ConnResult<Bytes> seal(std::span<const std::uint8_t> plaintext);
  // Appends one record (length and ciphertext) for at most 65,519 bytes.
  ConnResult<void> seal_record(std::span<const std::uint8_t> chunk, Bytes& out);
  // The plaintext of one record's ciphertext (without its length).
  ConnResult<Bytes> open_record(std::span<const std::uint8_t> ciphertext);

  // For tests that reach the end of a nonce counter.
  noise::CipherState& sending_state() { return send_; }

 private:
  noise::CipherState send_;
  noise::CipherState receive_;
};

// Takes one whole record's ciphertext off the front of the buffer, or
// nothing while it is incomplete. A length below the tag's size fails at
// once, before the rest of the record is waited for.
ConnResult<std::optional<Bytes>> take_record(Bytes& buffer);

// "Noise: " and the description of a failure inside the protocol.
ConnectionError noise_failure(const std::string& description);

}  // namespace pavrel
