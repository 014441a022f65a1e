#pragma once
// A host for the viewer's tests, built only from the secure channel: it
// listens on 127.0.0.1, admits a viewer by its log, answers the viewer's
// hello with its own, and then sends and reads whatever the test says.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel::testing {

// The host's end of one session.
class HostPeer {
 public:
  explicit HostPeer(NoiseStream stream) : stream_(std::move(stream)) {}

  bool send(const ControlMessage& message);
  // Any plaintext, sealed into records as it is (a frame, part of one, or several).
  bool write(std::span<const std::uint8_t> plaintext);
  // The viewer's next control message, skipping other frames; an error when
  // the time-out passes or the connection ends.
  ConnResult<ControlMessage> next_message(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // The viewer's next frame of any kind, as it came.
  ConnResult<Frame> next_frame(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Ends the connection.
  void close() { stream_.reset(); }

 private:
  std::optional<NoiseStream> stream_;
  Bytes buffer_;
};

class ScriptedHost {
 public:
  // This host is computer `me` on the log.
  ScriptedHost(std::uint8_t me, const AccountLog& log);

  [[nodiscard]] const Address& address() const { return address_; }
  [[nodiscard]] AccountHandle& account() { return *account_; }

  // Accepts the next connection, admits the viewer, waits for its hello,
  // runs the step given and answers with this hello.
  ConnResult<HostPeer> accept(const Hello& hello = default_hello(),
                              const std::function<void()>& before_answer = nullptr);
  // The same on a connection already accepted.
  ConnResult<HostPeer> admit(os::Socket socket, const Hello& hello = default_hello(),
                             const std::function<void()>& before_answer = nullptr);
  // Accepts the next connection and hands over the bare socket.
  os::IoResult<os::Socket> accept_socket() { return listener_.accept(); }
  // The same once a connection comes; none when none comes within the limit.
  std::optional<os::Socket> accept_socket_within(std::chrono::milliseconds limit);
  [[nodiscard]] os::Listener& listener() { return listener_; }

  // "Desk", "desk-id", windows, with sound, clipboard and files.
  static Hello default_hello();

 private:
  std::shared_ptr<AccountHandle> account_;
  Address address_;  // before the listener, which fills it in
  os::Listener listener_;
};

}  // namespace pavrel::testing
