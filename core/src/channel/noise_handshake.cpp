#include "pavrel/core/channel/noise_handshake.hpp"

#include "pavrel/proto/big_endian.hpp"
#include "pavrel/proto/labels.hpp"

namespace pavrel {

namespace {

std::span<const std::uint8_t> prologue_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(labels::kNoisePrologue.data()), labels::kNoisePrologue.size()};
}

}  // namespace

ConnResult<NoiseHandshake::Started> NoiseHandshake::create(NoiseRole role,
                                                           std::span<const std::uint8_t, 32> static_secret) {
  return create(role, static_secret, prologue_bytes());
}

ConnResult<NoiseHandshake::Started> NoiseHandshake::create(NoiseRole role,
                                                           std::span<const std::uint8_t, 32> static_secret,
                                                           std::span<const std::uint8_t> prologue) {
  const noise::SecretKey secret(static_secret);
  NoiseHandshake handshake(role, noise::HandshakeState(role == NoiseRole::Initiator, secret, prologue));
  Bytes initial;
  if (role == NoiseRole::Initiator) {
    auto first = handshake.write_message();
    if (!first) return std::unexpected(std::move(first.error()));
    initial = std::move(*first);
  }
  return Started{std::move(handshake), std::move(initial)};
}

ConnResult<Bytes> NoiseHandshake::write_message() {
  if (!state_) return std::unexpected(noise_failure("the handshake has already ended"));
  auto message = state_->write_message({});
  if (!message) return std::unexpected(noise_failure(message.error()));
  Bytes out(2 + message->size());
  be::put16(out.data(), static_cast<std::uint16_t>(message->size()));
  std::copy(message->begin(), message->end(), out.begin() + 2);
  return out;
}

ConnResult<std::pair<NoiseTransport, Key32>> NoiseHandshake::finish() {
  if (!state_) return std::unexpected(noise_failure("the handshake has already ended"));
  const std::optional<noise::PublicKey> peer = state_->remote_static();
  auto keys = state_->into_transport();
  state_.reset();
  if (!keys) return std::unexpected(noise_failure(keys.error()));
  if (!peer) return std::unexpected(ConnectionError::Malformed{"a handshake without the other computer's key"});
  return std::pair<NoiseTransport, Key32>{NoiseTransport(std::move(keys->send), std::move(keys->receive)), *peer};
}

ConnResult<Bytes> NoiseHandshake::send_confirmation(NoiseTransport& transport) {
  Bytes record;
  if (auto sealed = transport.seal_record({}, record); !sealed) return std::unexpected(std::move(sealed.error()));
  return record;
}

ConnResult<std::optional<Bytes>> NoiseHandshake::read_confirmation() {
  auto record = take_record(waiting_->buffer);
  if (!record) return std::unexpected(std::move(record.error()));
  if (!*record) return std::optional<Bytes>{};
  auto plaintext = waiting_->transport.open_record(**record);
  if (!plaintext) return std::unexpected(std::move(plaintext.error()));
  return std::optional<Bytes>(std::move(*plaintext));
}

ConnResult<HandshakeStep> NoiseHandshake::receive_confirmation(std::span<const std::uint8_t> bytes) {
  waiting_->buffer.insert(waiting_->buffer.end(), bytes.begin(), bytes.end());
  auto plaintext = read_confirmation();
  if (!plaintext) {
    waiting_.reset();
    return std::unexpected(std::move(plaintext.error()));
  }
  if (!*plaintext) return HandshakeStep{HandshakeStep::NeedMore{}};
  Waiting done = std::move(*waiting_);
  waiting_.reset();
  if (!(*plaintext)->empty()) return std::unexpected(ConnectionError::NotConfirmed{});
  return HandshakeStep{
      HandshakeStep::Finished{std::move(done.transport), done.peer_key, Bytes{}, std::move(done.buffer)}};
}

ConnResult<HandshakeStep> NoiseHandshake::receive(std::span<const std::uint8_t> bytes) {
  if (waiting_) return receive_confirmation(bytes);

  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  if (buffer_.size() < 2) return HandshakeStep{HandshakeStep::NeedMore{}};
  const std::size_t length = be::get16(buffer_.data());
  if (buffer_.size() < 2 + length) return HandshakeStep{HandshakeStep::NeedMore{}};
  const Bytes message(buffer_.begin() + 2, buffer_.begin() + 2 + static_cast<std::ptrdiff_t>(length));
  buffer_.erase(buffer_.begin(), buffer_.begin() + 2 + static_cast<std::ptrdiff_t>(length));

  if (!state_) return std::unexpected(ConnectionError::Malformed{"more handshake after it ended"});
  // The payload is always empty from this program; whatever a peer puts
  // there is ignored.
  if (auto payload = state_->read_message(message); !payload) return std::unexpected(noise_failure(payload.error()));

  if (role_ == NoiseRole::Initiator) {
    // The only message the initiator reads is the second: answer with the
    // third and wait for the responder's confirmation.
    auto third = write_message();
    if (!third) return std::unexpected(std::move(third.error()));
    auto finished = finish();
    if (!finished) return std::unexpected(std::move(finished.error()));
    waiting_.emplace(Waiting{finished->second, std::move(finished->first), std::move(buffer_)});
    buffer_.clear();
    return HandshakeStep{HandshakeStep::Send{std::move(*third)}};
  }

  if (!state_->is_finished()) {
    auto second = write_message();
    if (!second) return std::unexpected(std::move(second.error()));
    return HandshakeStep{HandshakeStep::Send{std::move(*second)}};
  }
  auto finished = finish();
  if (!finished) return std::unexpected(std::move(finished.error()));
  auto confirmation = send_confirmation(finished->first);
  if (!confirmation) return std::unexpected(std::move(confirmation.error()));
  Bytes rest = std::move(buffer_);
  buffer_.clear();
  return HandshakeStep{HandshakeStep::Finished{std::move(finished->first), finished->second,
                                               std::move(*confirmation), std::move(rest)}};
}

}  // namespace pavrel
