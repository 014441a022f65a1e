#pragma once
// The ciphertext received on a connection and not yet opened. Records are
// taken from the front by an offset that moves, and the socket reads
// straight into the free space behind the unread bytes; those are moved to
// the front only when the space behind them is too small for a read, which
// happens while less than one record is unread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pavrel/base/bytes.hpp"
#include "pavrel/proto/connection_error.hpp"

namespace pavrel {

// The least free space offered to one socket read.
inline constexpr std::size_t kRecordReadSize = 65'536;
// The buffer's usual size: room for an incomplete record and several reads.
inline constexpr std::size_t kRecordBufferSize = 4 * kRecordReadSize;

class RecordBuffer {
 public:
  RecordBuffer() = default;
  // Starts with ciphertext that arrived before the buffer existed.
  explicit RecordBuffer(std::span<const std::uint8_t> received);

  // The front record's ciphertext without its length, valid until the
  // buffer changes, or nothing while it is incomplete. A length below the
  // tag's size fails at once, before the rest of the record is waited for.
  [[nodiscard]] ConnResult<std::optional<std::span<const std::uint8_t>>> front() const;
  // Drops the front record, which front() returned whole.
  void pop_front();

  // Room for the next socket read, at least kRecordReadSize bytes.
  std::span<std::uint8_t> free_space();
  // The first `count` bytes of the last free_space() were filled.
  void filled(std::size_t count);

  [[nodiscard]] std::size_t unread() const { return end_ - begin_; }
  [[nodiscard]] std::size_t capacity() const { return bytes_.size(); }

 private:
  Bytes bytes_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace pavrel
