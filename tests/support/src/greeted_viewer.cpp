#include "pavrel/testing/greeted_viewer.hpp"

#include <chrono>

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel::bench {

std::optional<GreetedViewer> accept_greeted_viewer(os::Listener& listener, AccountHandle& account) {
  auto socket = listener.accept();
  if (!socket) return std::nullopt;
  auto stream = accept_peer(std::move(*socket), account, std::chrono::seconds(10));
  if (!stream) return std::nullopt;
  Bytes buffer;
  for (;;) {
    auto frame = read_frame(*stream, buffer);
    if (!frame) return std::nullopt;
    auto message = decode_control_message(frame->payload);
    if (message && message->is<ControlMessage::Hello>()) break;
  }
  Hello hello;
  hello.machineName = "Host";
  if (!stream->write(encode_frame(FrameKind::Control, encode_control_message(ControlMessage::Hello{hello})))) {
    return std::nullopt;
  }
  return GreetedViewer{std::move(*stream), std::move(buffer)};
}

}  // namespace pavrel::bench
