#include "pavrel/base/peer_memory.hpp"

#include <atomic>
#include <new>
#include <stdexcept>

namespace pavrel {

namespace {

std::atomic<std::size_t> limit{kNoPeerBufferLimit};

}  // namespace

bool resize_for_peer(Bytes& buffer, std::size_t size) noexcept {
  if (size > buffer.size() && size > limit.load(std::memory_order_relaxed)) return false;
  // A resize that throws leaves the vector as it was.
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

bool append_for_peer(Bytes& buffer, std::span<const std::uint8_t> bytes) noexcept {
  const std::size_t start = buffer.size();
  const std::size_t bound = limit.load(std::memory_order_relaxed);
  if (!bytes.empty() && (start > bound || bytes.size() > bound - start)) return false;
  try {
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    buffer.resize(start);
    return false;
  } catch (const std::length_error&) {
    buffer.resize(start);
    return false;
  }
  return true;
}

void set_peer_buffer_limit(std::size_t bytes) noexcept { limit.store(bytes, std::memory_order_relaxed); }

}  // namespace pavrel
