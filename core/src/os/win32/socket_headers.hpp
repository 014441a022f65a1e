#pragma once
// The Winsock headers and the native form of a socket, for the portable
// socket code; the build takes this file or the POSIX one.

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

#include <cstdint>

#include "pavrel/core/os/native_socket.hpp"

namespace pavrel::os {

using SockLen = int;
using SystemSocket = SOCKET;

// INVALID_SOCKET, all bits set, is kNoSocket's -1.
inline SystemSocket system_socket(NativeSocket s) { return static_cast<SystemSocket>(static_cast<std::intptr_t>(s)); }
inline NativeSocket native_socket(SystemSocket s) { return NativeSocket{static_cast<std::intptr_t>(s)}; }

}  // namespace pavrel::os
