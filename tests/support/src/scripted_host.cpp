#include "pavrel/testing/scripted_host.hpp"

#include <cstdlib>

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::testing {

bool HostPeer::send(const ControlMessage& message) {
  return write(encode_frame(FrameKind::Control, encode_control_message(message)));
}

bool HostPeer::write(std::span<const std::uint8_t> plaintext) {
  return stream_ && stream_->write(plaintext).has_value();
}

ConnResult<ControlMessage> HostPeer::next_message(std::chrono::milliseconds timeout) {
  if (!stream_) return std::unexpected(ConnectionError::Closed{});
  if (auto set = stream_->set_read_timeout(timeout); !set) return std::unexpected(set.error());
  for (;;) {
    auto frame = read_frame(*stream_, buffer_);
    if (!frame) return std::unexpected(frame.error());
    if (frame->kind != static_cast<std::uint8_t>(FrameKind::Control)) continue;
    auto message = decode_control_message(frame->payload);
    if (!message) return std::unexpected(message.error());
    return message;
  }
}

ConnResult<Frame> HostPeer::next_frame(std::chrono::milliseconds timeout) {
  if (!stream_) return std::unexpected(ConnectionError::Closed{});
  if (auto set = stream_->set_read_timeout(timeout); !set) return std::unexpected(set.error());
  return read_frame(*stream_, buffer_);
}

namespace {

os::Listener loopback_listener(Address& address) {
  auto loopback = listen_on("127.0.0.1");
  if (!loopback) std::abort();  // a test machine always has 127.0.0.1
  address = loopback->address;
  return std::move(loopback->listener);
}

}  // namespace

ScriptedHost::ScriptedHost(std::uint8_t me, const AccountLog& log)
    : account_(handle_for(identity(me), log)), listener_(loopback_listener(address_)) {}

ConnResult<HostPeer> ScriptedHost::accept(const Hello& hello, const std::function<void()>& before_answer) {
  auto socket = listener_.accept();
  if (!socket) return std::unexpected(ConnectionError::from_io(socket.error()));
  return admit(std::move(*socket), hello, before_answer);
}

std::optional<os::Socket> ScriptedHost::accept_socket_within(std::chrono::milliseconds limit) {
  auto waiting = listener_.wait_for_connection(limit);
  if (!waiting || !*waiting) return std::nullopt;
  auto socket = listener_.accept();
  if (!socket) return std::nullopt;
  return std::move(*socket);
}

ConnResult<HostPeer> ScriptedHost::admit(os::Socket socket, const Hello& hello,
                                         const std::function<void()>& before_answer) {
  auto stream = accept_peer(std::move(socket), *account_, std::chrono::seconds(30));
  if (!stream) return std::unexpected(stream.error());
  HostPeer peer(std::move(*stream));
  for (;;) {
    auto message = peer.next_message();
    if (!message) return std::unexpected(message.error());
    if (message->is<ControlMessage::Hello>()) break;
  }
  if (before_answer) before_answer();
  if (!peer.send(ControlMessage::Hello{hello})) return std::unexpected(ConnectionError::Closed{});
  return peer;
}

Hello ScriptedHost::default_hello() {
  Hello hello;
  hello.machineName = "Desk";
  hello.machineID = "desk-id";
  hello.platform = Platform::windows;
  hello.capabilities = {"sound", "clipboard", "files"};
  return hello;
}

}  // namespace pavrel::testing
