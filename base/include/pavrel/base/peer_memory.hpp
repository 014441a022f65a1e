#pragma once
// Memory that another computer's bytes ask for: the frame it announced, the
// records it sent. Under memory pressure the system may refuse it; that
// refusal fails the one connection that asked (with kOutOfMemoryText, in
// proto), never the program: these give it as a value where a plain resize
// would throw std::bad_alloc out of a reading thread.
//
// A test stands in for a system with less memory by lowering the bound on
// one such buffer, so that a peer's large frame is refused where the row
// wants it, without exhausting the machine.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pavrel/base/bytes.hpp"

namespace pavrel {

// Resizes the buffer to `size` bytes (new bytes are zero); false, the buffer
// as it was, when the memory is refused.
[[nodiscard]] bool resize_for_peer(Bytes& buffer, std::size_t size) noexcept;
// Appends the bytes; false, the buffer as it was, when the memory is
// refused.
[[nodiscard]] bool append_for_peer(Bytes& buffer, std::span<const std::uint8_t> bytes) noexcept;

// The most bytes one such buffer may hold before its growth counts as
// refused; by default only the system's memory bounds it. The process has
// one bound: a test sets it for as long as its row runs.
void set_peer_buffer_limit(std::size_t bytes) noexcept;
inline constexpr std::size_t kNoPeerBufferLimit = static_cast<std::size_t>(-1);

}  // namespace pavrel
