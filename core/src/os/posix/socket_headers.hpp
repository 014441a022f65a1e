#pragma once
// The POSIX socket headers and the native form of a socket, for the
// portable socket code; the build takes this file or the Windows one.

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <cstdint>

#include "pavrel/core/os/native_socket.hpp"

namespace pavrel::os {

using SockLen = socklen_t;
using SystemSocket = int;

inline SystemSocket system_socket(NativeSocket s) { return static_cast<SystemSocket>(static_cast<std::intptr_t>(s)); }
inline NativeSocket native_socket(SystemSocket s) { return NativeSocket{static_cast<std::intptr_t>(s)}; }

}  // namespace pavrel::os
