#pragma once
// The host's half of a benchmark's connection, without a host: the next
// connection on the listener is admitted, its hello read and answered as
// "Host"; what the benchmark then does with the stream is its own.

#include <optional>

#include "pavrel/base/bytes.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_handle.hpp"

namespace pavrel::bench {

struct GreetedViewer {
  NoiseStream stream;
  Bytes buffer;  // what was read past the hello
};

// None when the connection fails anywhere on the way.
std::optional<GreetedViewer> accept_greeted_viewer(os::Listener& listener, AccountHandle& account);

}  // namespace pavrel::bench
