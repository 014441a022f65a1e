#include "pavrel/core/channel/record_buffer.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "pavrel/core/channel/noise_transport.hpp"
#include "pavrel/proto/big_endian.hpp"

namespace pavrel {

RecordBuffer::RecordBuffer(std::span<const std::uint8_t> received) {
  if (received.empty()) return;
  bytes_.resize(std::max(kRecordBufferSize, received.size() + kRecordReadSize));
  std::memcpy(bytes_.data(), received.data(), received.size());
  end_ = received.size();
}

ConnResult<std::optional<std::span<const std::uint8_t>>> RecordBuffer::front() const {
  using Front = std::optional<std::span<const std::uint8_t>>;
  if (unread() < kRecordHeaderSize) return Front{};
  const std::size_t length = be::get16(bytes_.data() + begin_);
  if (length < kRecordTagSize) {
    return std::unexpected(
        ConnectionError::Malformed{"a record of " + std::to_string(length) + " bytes, too short for its tag"});
  }
  if (unread() < kRecordHeaderSize + length) return Front{};
  return Front(std::span<const std::uint8_t>(bytes_.data() + begin_ + kRecordHeaderSize, length));
}

void RecordBuffer::pop_front() {
  begin_ += kRecordHeaderSize + be::get16(bytes_.data() + begin_);
  if (begin_ == end_) begin_ = end_ = 0;  // empty: the next read starts at the front for free
}

std::span<std::uint8_t> RecordBuffer::free_space() {
  if (begin_ == end_) {
    begin_ = end_ = 0;
    // Grown only to hold what came with the handshake: back to the usual size.
    if (bytes_.size() > kRecordBufferSize) Bytes().swap(bytes_);
  }
  if (bytes_.size() - end_ < kRecordReadSize && begin_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (bytes_.size() - end_ < kRecordReadSize) bytes_.resize(std::max(kRecordBufferSize, end_ + kRecordReadSize));
  return std::span<std::uint8_t>(bytes_.data() + end_, bytes_.size() - end_);
}

void RecordBuffer::filled(std::size_t count) { end_ += count; }

}  // namespace pavrel
