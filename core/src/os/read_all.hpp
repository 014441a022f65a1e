#pragma once
// Reading a whole file through a system read call, shared by the POSIX and
// Windows parts of files.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <expected>
#include <span>
#include <vector>

#include <sodium.h>

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

// Reads through `read_some` (bytes into a span; 0 at the end) straight into
// the result. A file may hold a secret such as the device seed, so no copy
// is left behind unwiped: not on the stack, not in storage given up while
// the result grows, not in a result dropped on failure.
template <class ReadSome>
std::expected<std::vector<std::uint8_t>, IoError> read_all(std::uint64_t size_hint, ReadSome read_some) {
  constexpr std::uint64_t kLargestHint = 64u << 20;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::min(size_hint, kLargestHint)) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == bytes.size()) {
      std::vector<std::uint8_t> larger(bytes.size() * 2);
      std::memcpy(larger.data(), bytes.data(), used);
      sodium_memzero(bytes.data(), bytes.size());
      bytes.swap(larger);
    }
    auto got = read_some(std::span<std::uint8_t>(bytes.data() + used, bytes.size() - used));
    if (!got) {
      sodium_memzero(bytes.data(), bytes.size());
      return std::unexpected(std::move(got.error()));
    }
    if (*got == 0) break;
    used += *got;
  }
  bytes.resize(used);  // keeps the storage; what lies past `used` was never written
  return bytes;
}

}  // namespace pavrel::os
