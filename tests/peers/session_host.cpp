// A host in a process of its own for the viewer session tests, built only
// from the secure channel: it accepts one connection, admits the viewer by
// its log, waits for the viewer's hello and then acts as told.
//
//   session_host --me N --log R,M,... --mode MODE [--reason TEXT] [--result PATH]
//
// N names this computer's identity, the log is rooted at computer R with the
// others added (the test builds the same deterministic identities). Modes:
//   hello   answer with hello, then wait for the viewer to leave
//   bye     answer with bye and the reason, then close
//   silent  answer nothing; wait for the viewer to leave
//   echo    answer with hello and a video packet, then send every frame back
//           as it came until the viewer's bye, whose reason goes to the result
//   noisy   send junk and a video packet before hello, junk and a sound
//           packet after it, then a frame over the limit; the result says
//           whether the early video packet was acknowledged
// Exit codes: 0 done, 2 bad arguments, 3 the connection failed.

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/proto/media_packet.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace {

using namespace pavrel;

int fail(const std::string& why, const std::map<std::string, std::string>& args) {
  std::fprintf(stderr, "session_host: %s\n", why.c_str());
  if (auto result = args.find("--result"); result != args.end()) std::ofstream(result->second) << "error:" << why;
  return 3;
}

bool write_file(const std::string& path, const std::string& text) {
  // Written aside and renamed, so that the test never reads half of it.
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::binary);
    out << text;
    if (!out) return false;
  }
  return std::rename(partial.c_str(), path.c_str()) == 0;
}


ConnResult<void> send(NoiseStream& stream, const ControlMessage& message) {
  return stream.write(encode_frame(FrameKind::Control, encode_control_message(message)));
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  for (const char* key : {"--me", "--log", "--mode"}) {
    if (!args.contains(key)) {
      std::fprintf(stderr, "session_host: %s is missing\n", key);
      return 2;
    }
  }
  const std::string mode = args["--mode"];

  std::vector<int> members;
  for (std::size_t at = 0; at < args["--log"].size();) {
    const std::size_t comma = args["--log"].find(',', at);
    members.push_back(std::stoi(args["--log"].substr(at, comma - at)));
    at = comma == std::string::npos ? args["--log"].size() : comma + 1;
  }
  testing::LogBuilder builder(testing::identity(static_cast<std::uint8_t>(members.at(0))), "account");
  for (std::size_t i = 1; i < members.size(); ++i) builder.add(testing::identity(static_cast<std::uint8_t>(members[i])));
  auto account = testing::handle_for(testing::identity(static_cast<std::uint8_t>(std::stoi(args["--me"]))),
                                     builder.log());

  auto loopback = testing::listen_on("127.0.0.1");
  if (!loopback) return fail("cannot listen", args);
  // The test learns the port from this first line of output.
  std::printf("%u\n", static_cast<unsigned>(loopback->address.port));
  std::fflush(stdout);

  auto socket = loopback->listener.accept();
  if (!socket) return fail(socket.error().message(), args);
  auto stream = accept_peer(std::move(*socket), *account, std::chrono::seconds(10));
  if (!stream) return fail(stream.error().message(), args);

  Bytes buffer;
  for (;;) {
    auto frame = read_frame(*stream, buffer);
    if (!frame) return fail(frame.error().message(), args);
    if (frame->kind != static_cast<std::uint8_t>(FrameKind::Control)) continue;
    auto message = decode_control_message(frame->payload);
    if (message && message->is<ControlMessage::Hello>()) break;
  }

  Hello hello;
  hello.machineName = "Host";
  hello.machineID = "host-id";
  hello.platform = Platform::windows;
  hello.capabilities = {"sound", "clipboard", "files"};

  if (mode == "noisy") {
    VideoPacket early;
    early.stream_id = 7;
    early.pts_micros = 99;
    const std::string junk = "not json";
    const Bytes junk_bytes(junk.begin(), junk.end());
    const std::string mystery = R"({"mystery":{}})";
    const Bytes before[] = {
        encode_frame(9, Bytes{1, 2, 3}),
        encode_frame(FrameKind::Control, junk_bytes),
        encode_frame(FrameKind::Control, Bytes(mystery.begin(), mystery.end())),
        encode_frame(FrameKind::Control, encode_control_message(ControlMessage::ListWindows{})),
        encode_frame(FrameKind::Video, *early.serialize()),
        encode_frame(FrameKind::Control, encode_control_message(ControlMessage::Hello{hello})),
        encode_frame(9, Bytes{}),
        encode_frame(FrameKind::Video, Bytes{1, 2, 3}),
        encode_frame(FrameKind::Sound, SoundPacket{7, 1, {0xFC}}.serialize()),
        Bytes{0x04, 0x00, 0x00, 0x01, 0x02},  // announces 64 MiB + 1
    };
    for (const Bytes& frame : before) {
      if (auto sent = stream->write(frame); !sent) return fail(sent.error().message(), args);
    }
    for (;;) {
      auto frame = read_frame(*stream, buffer);
      if (!frame) return fail("no acknowledgement: " + frame.error().message(), args);
      auto message = decode_control_message(frame->payload);
      if (!message) continue;
      if (const auto* ack = message->get_if<ControlMessage::FrameAck>()) {
        write_file(args["--result"], "ack:" + std::to_string(ack->streamID) + ":" + std::to_string(ack->ptsMicros));
        return 0;
      }
    }
  }
  if (mode == "bye") {
    (void)send(*stream, ControlMessage::Bye{args["--reason"]});
    return 0;
  }
  if (mode == "hello" || mode == "echo") {
    if (auto sent = send(*stream, ControlMessage::Hello{hello}); !sent) return fail(sent.error().message(), args);
  }
  if (mode == "echo") {
    VideoPacket packet;
    packet.stream_id = 5;
    packet.pts_micros = 1234;
    packet.width = 640;
    packet.height = 480;
    packet.key_frame = true;
    packet.sample = {0, 0, 0, 2, 0x65, 0x88};
    auto payload = packet.serialize();
    if (auto sent = stream->write(encode_frame(FrameKind::Video, *payload)); !sent) {
      return fail(sent.error().message(), args);
    }
  }
  for (;;) {
    auto frame = read_frame(*stream, buffer);
    if (!frame) {
      // The viewer leaving is how hello and silent end.
      return mode == "echo" ? fail(frame.error().message(), args) : 0;
    }
    if (mode != "echo") continue;
    if (frame->kind == static_cast<std::uint8_t>(FrameKind::Control)) {
      auto message = decode_control_message(frame->payload);
      if (message && message->is<ControlMessage::Bye>()) {
        write_file(args["--result"], "bye:" + message->get_if<ControlMessage::Bye>()->reason);
        return 0;
      }
    }
    if (auto sent = stream->write(encode_frame(frame->kind, frame->payload)); !sent) {
      return fail(sent.error().message(), args);
    }
  }
}
