#pragma once
// A socket of the system as the portable code holds it, and the result of a
// socket call: what the sockets and listeners and the system calls under
// them (socket_calls.hpp) share.

#include <cstdint>
#include <expected>

#include "pavrel/base/io_error.hpp"

namespace pavrel::os {

// A socket of the system (a descriptor on POSIX, a SOCKET on Windows),
// opaque to the portable code.
enum class NativeSocket : std::intptr_t {};
inline constexpr NativeSocket kNoSocket{-1};

template <class T>
using IoResult = std::expected<T, IoError>;

}  // namespace pavrel::os
