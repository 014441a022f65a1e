#include "pavrel/core/channel/noise_transport.hpp"

#include <limits>

#include "pavrel/base/peer_memory.hpp"
#include "pavrel/proto/big_endian.hpp"

namespace pavrel {

ConnectionError noise_failure(const std::string& description) {
  return ConnectionError::Malformed{"Noise: " + description};
}

ConnResult<Bytes> NoiseTransport::seal(std::span<const std::uint8_t> plaintext) {
  Bytes out;
  if (auto sealed = seal_into(plaintext, out); !sealed) return std::unexpected(std::move(sealed.error()));
  return out;
}

ConnResult<void> NoiseTransport::seal_into(std::span<const std::uint8_t> plaintext, Bytes& out) {
  const std::size_t chunks = (plaintext.size() + kMaxRecordPlaintext - 1) / kMaxRecordPlaintext;
  out.clear();
  out.reserve(plaintext.size() + chunks * (kRecordHeaderSize + kRecordTagSize));
  for (std::size_t at = 0; at < plaintext.size(); at += kMaxRecordPlaintext) {
    const std::size_t length = std::min(kMaxRecordPlaintext, plaintext.size() - at);
    if (auto sealed = seal_record(plaintext.subspan(at, length), out); !sealed) {
      out.clear();
      return std::unexpected(std::move(sealed.error()));
    }
  }
  return {};
}

ConnResult<void> NoiseTransport::seal_record(std::span<const std::uint8_t> chunk, Bytes& out) {
  if (chunk.size() > kMaxRecordPlaintext) return std::unexpected(noise_failure("a record over 65519 bytes"));
  const std::size_t start = out.size();
  const std::size_t length = chunk.size() + kRecordTagSize;
  out.resize(start + kRecordHeaderSize + length);
  be::put16(out.data() + start, static_cast<std::uint16_t>(length));
  if (auto done = send_.encrypt_with_ad({}, chunk, out.data() + start + kRecordHeaderSize); !done) {
    out.resize(start);
    return std::unexpected(noise_failure(done.error()));
  }
  return {};
}

ConnResult<Bytes> NoiseTransport::open_record(std::span<const std::uint8_t> ciphertext) {
  Bytes plaintext;
  if (auto opened = open_record_into(ciphertext, plaintext); !opened) return std::unexpected(std::move(opened.error()));
  return plaintext;
}

ConnResult<void> NoiseTransport::open_record_into(std::span<const std::uint8_t> ciphertext, Bytes& out) {
  if (ciphertext.size() < kRecordTagSize) {
    return std::unexpected(ConnectionError::Malformed{"a record too short for its tag"});
  }
  // The last nonce is never used; a peer cannot have sealed with it.
  if (receive_.nonce() == std::numeric_limits<std::uint64_t>::max()) {
    return std::unexpected(noise_failure("the nonce is used up"));
  }
  const std::size_t start = out.size();
  // The buffer holds what the peer sends until a frame is whole: as much as
  // the frame it announced.
  if (!resize_for_peer(out, start + ciphertext.size() - kRecordTagSize)) {
    return std::unexpected(ConnectionError::OutOfMemory{});
  }
  if (auto done = receive_.decrypt_with_ad({}, ciphertext, out.data() + start); !done) {
    out.resize(start);
    return std::unexpected(ConnectionError::Malformed{"a record that doesn't decrypt"});
  }
  return {};
}

ConnResult<std::optional<Bytes>> take_record(Bytes& buffer) {
  if (buffer.size() < kRecordHeaderSize) return std::optional<Bytes>{};
  const std::size_t length = be::get16(buffer.data());
  if (length < kRecordTagSize) {
    return std::unexpected(
        ConnectionError::Malformed{"a record of " + std::to_string(length) + " bytes, too short for its tag"});
  }
  if (buffer.size() < kRecordHeaderSize + length) return std::optional<Bytes>{};
  Bytes record(buffer.begin() + kRecordHeaderSize, buffer.begin() + static_cast<std::ptrdiff_t>(kRecordHeaderSize + length));
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(kRecordHeaderSize + length));
  return std::optional<Bytes>(std::move(record));
}

}  // namespace pavrel
