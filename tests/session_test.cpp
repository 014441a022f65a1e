// The viewer's session against a host running in a process of its own.

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/core/channel/session.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "pavrel/core/os/process.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/process.hpp"

namespace pavrel::session_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One host process, listening on a port of 127.0.0.1 that it writes as the
// first line of its output.
class HostProcess {
 public:
  HostProcess(const std::string& mode, const std::string& log, const std::string& reason = "") {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("pavrel-session-" + std::to_string(random()));
    fs::create_directories(folder_);
    std::vector<std::string> args = {"--me",   std::to_string(kHost), "--log",    log,
                                     "--mode", mode,                  "--result", (folder_ / "result").string()};
    if (!reason.empty()) args.insert(args.end(), {"--reason", reason});
    auto child = testing::ChildProcess::spawn(os::program_folder() + "session_host" PAVREL_EXE_SUFFIX, args,
                                              testing::ChildProcess::Output::piped);
    if (!child) {
      ADD_FAILURE() << "cannot start the host: " << child.error().message();
      return;
    }
    child_.emplace(std::move(*child));
    // The child reports its port once it listens; a child that fails first
    // ends its output without a line.
    const auto port = child_->read_line();
    if (!port) {
      ADD_FAILURE() << "the host did not start listening";
      return;
    }
    address_ = Address{"127.0.0.1", static_cast<std::uint16_t>(std::stoi(*port))};
  }
  ~HostProcess() {
    child_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  [[nodiscard]] const Address& address() const { return address_; }
  std::optional<int> exit_code() { return child_ ? child_->wait_until(std::chrono::steady_clock::now() + 30s) : -1; }
  std::string result() { return read_text(folder_ / "result"); }

 private:
  fs::path folder_;
  std::optional<testing::ChildProcess> child_;
  Address address_;
};

std::shared_ptr<AccountHandle> viewer_account(std::initializer_list<std::uint8_t> members) {
  auto it = members.begin();
  testing::LogBuilder builder(testing::identity(*it++), "account");
  for (; it != members.end(); ++it) builder.add(testing::identity(*it));
  return testing::handle_for(testing::identity(kViewer), builder.log());
}

PeerOptions options(std::chrono::milliseconds timeout = 10s) {
  PeerOptions o;
  o.name = "Viewer";
  o.id = "viewer-id";
  o.session_timeout = timeout;
  return o;
}

TEST(Session, OpensWithBothGreetings) {
  HostProcess host("hello", "1,2");
  auto account = viewer_account({1, 2});
  auto session = Session::open(host.address(), *account, options());
  ASSERT_TRUE(session.has_value()) << session.error().message();
  EXPECT_EQ(session->host_hello().machineName, "Host");
  EXPECT_EQ(session->host_hello().machineID, "host-id");
  EXPECT_EQ(session->host_hello().capabilities, (std::vector<std::string>{"sound", "clipboard", "files"}));
  { auto leaving = std::move(*session); }  // the viewer leaving ends the host
  EXPECT_EQ(host.exit_code(), 0);
}

TEST(Session, HostByeReasonIsShownUnchanged) {
  const std::string reason = "Pavrel quit on Desk, so sharing was turned off.";
  HostProcess host("bye", "1,2", reason);
  auto account = viewer_account({1, 2});
  auto session = Session::open(host.address(), *account, options());
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), ConnectionError(ConnectionError::Bye{reason}));
  EXPECT_EQ(session.error().message(), reason);
}

TEST(Session, RefusedWhenEitherSideIsNotOnTheOthersLog) {
  struct Case {
    const char* name;
    std::string host_log;
    std::initializer_list<std::uint8_t> viewer_log;
  };
  const Case cases[] = {
      {"host not on the viewer's log", "1,2", {1, 3}},
      {"viewer not on the host's log", "2,3", {1, 2}},
  };
  for (const Case& c : cases) {
    HostProcess host("hello", c.host_log);
    auto account = viewer_account(c.viewer_log);
    auto session = Session::open(host.address(), *account, options());
    ASSERT_FALSE(session.has_value()) << c.name;
    EXPECT_EQ(session.error(), ConnectionError(ConnectionError::NotOnAccount{})) << c.name << ": "
                                                                                 << session.error().message();
  }
}

TEST(Session, SilentHostTimesOut) {
  HostProcess host("silent", "1,2");
  auto account = viewer_account({1, 2});
  const auto started = std::chrono::steady_clock::now();
  auto session = Session::open(host.address(), *account, options(1500ms));
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), ConnectionError(ConnectionError::TimedOut{}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the session time-out bounds the whole open";
}

TEST(Session, NothingBeforeTheHelloIsActedOnAndJunkIsSkipped) {
  HostProcess host("noisy", "1,2");
  auto account = viewer_account({1, 2});
  auto session = Session::open(host.address(), *account, options(30s));
  ASSERT_TRUE(session.has_value()) << session.error().message();
  EXPECT_EQ(session->host_hello().machineName, "Host");

  // Unknown kinds and undecodable payloads are skipped; the connection goes on.
  auto sound = session->receive();
  ASSERT_TRUE(sound.has_value()) << sound.error().message();
  ASSERT_NE(sound->get_if<Incoming::Sound>(), nullptr);
  EXPECT_EQ(sound->get_if<Incoming::Sound>()->packet, (SoundPacket{7, 1, {0xFC}}));

  auto over = session->receive();
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "Malformed: a frame of 67108865 bytes, over the 64 MiB limit");

  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_EQ(host.result(), "ack:7:99") << "a picture before the hello is still acknowledged";
}

Bytes frame_of(FrameKind kind, Bytes payload) { return encode_frame(kind, payload); }

TEST(Session, FramesOfEveryKindTravelBothWaysThroughTheWriter) {
  HostProcess host("echo", "1,2");
  auto account = viewer_account({1, 2});
  auto session = Session::open(host.address(), *account, options(30s));
  ASSERT_TRUE(session.has_value()) << session.error().message();

  // The host's first picture is handed out and acknowledged; the host sends
  // the acknowledgement back.
  auto video = session->receive();
  ASSERT_TRUE(video.has_value()) << video.error().message();
  ASSERT_NE(video->get_if<Incoming::Video>(), nullptr);
  EXPECT_EQ(video->get_if<Incoming::Video>()->packet.pts_micros, 1234u);
  auto ack = session->receive();
  ASSERT_TRUE(ack.has_value()) << ack.error().message();
  ASSERT_NE(ack->get_if<Incoming::Control>(), nullptr);
  EXPECT_EQ(ack->get_if<Incoming::Control>()->message, ControlMessage(ControlMessage::FrameAck{5, 1234}));

  auto running = std::move(*session).start_writer(pavrel::testing::kNoWriterBound);
  ASSERT_TRUE(running.has_value()) << running.error().message();

  SoundPacket sound{3, 9, {0xFC, 0xFF}};
  VideoPacket picture;
  picture.stream_id = 3;
  picture.sample = {0, 0, 0, 1, 0x41};
  const std::vector<Bytes> frames = {
      frame_of(FrameKind::Control, encode_control_message(ControlMessage::ListWindows{})),
      frame_of(FrameKind::Video, *picture.serialize()),
      frame_of(FrameKind::Sound, sound.serialize()),
      frame_of(FrameKind::FileData, Bytes{1, 2, 3}),
      encode_frame(9, Bytes{7}),
      frame_of(FrameKind::FileData, Bytes(kFrameLimit, 0xA5)),
  };
  for (std::size_t i = 0; i + 1 < frames.size(); ++i) ASSERT_TRUE(running->writer.send(WriterItem::Frame{frames[i]}));
  auto [written, signal] = make_oneshot<std::monostate>();
  ASSERT_TRUE(running->writer.send(WriterItem::FrameWithReply{frames.back(), std::move(written)}));

  for (const Bytes& expected : frames) {
    auto echoed = read_frame(running->reader, running->buffer);
    ASSERT_TRUE(echoed.has_value()) << echoed.error().message();
    EXPECT_EQ(encode_frame(echoed->kind, echoed->payload) == expected, true) << "kind " << int(echoed->kind);
  }
  EXPECT_TRUE(signal.recv().has_value()) << "the large frame was signalled as written";

  ASSERT_TRUE(running->writer.send(WriterItem::Close{}));
  auto after = read_frame(running->reader, running->buffer);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), ConnectionError(ConnectionError::Closed{}));
  EXPECT_EQ(host.exit_code(), 0);
  EXPECT_EQ(host.result(), "bye:") << "the writer's goodbye carries an empty reason";
}

}  // namespace
}  // namespace pavrel::session_test
