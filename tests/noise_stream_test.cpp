// The secure channel over real TCP on loopback, both ends in this process.

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/channel/noise_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <string_view>
#include <thread>
#include <vector>

#include "pavrel/proto/labels.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::noise_stream_test {
namespace {

using namespace std::chrono_literals;
using testing::Both;
using testing::LogBuilder;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Deadline in(std::chrono::nanoseconds d) { return std::chrono::steady_clock::now() + d; }

// One end driven by hand over a raw socket, to send what a well-behaved
// peer never would.
struct RawPeer {
  os::Socket socket;
  std::optional<NoiseTransport> transport;
  std::optional<ConnectionError> error;
};

RawPeer raw_handshake(os::Socket socket, NoiseRole role, const DeviceIdentity& me, bool byte_by_byte,
                      std::span<const std::uint8_t> prologue = bytes_of(labels::kNoisePrologue)) {
  RawPeer peer{std::move(socket), std::nullopt, std::nullopt};
  (void)peer.socket.set_nodelay();
  (void)peer.socket.set_read_timeout(5s);
  auto send = [&](const Bytes& bytes) {
    if (!byte_by_byte) return (void)peer.socket.write_all(bytes);
    for (std::uint8_t b : bytes) (void)peer.socket.write_all(std::span<const std::uint8_t>(&b, 1));
  };
  auto started = NoiseHandshake::create(role, me.noise_secret(), prologue);
  send(started->initial);
  Bytes buffer(kSocketReadSize);
  for (;;) {
    auto got = peer.socket.read(buffer);
    if (!got || *got == 0) {
      peer.error = ConnectionError::Closed{};
      return peer;
    }
    auto step = started->handshake.receive(std::span<const std::uint8_t>(buffer.data(), *got));
    if (!step) {
      peer.error = step.error();
      return peer;
    }
    if (auto* s = std::get_if<HandshakeStep::Send>(&step->value)) send(s->bytes);
    if (auto* f = std::get_if<HandshakeStep::Finished>(&step->value)) {
      send(f->to_send);
      peer.transport.emplace(std::move(f->transport));
      return peer;
    }
  }
}

// A connected pair of raw sockets on 127.0.0.1.
std::pair<os::Socket, os::Socket> socket_pair() {
  auto loopback = testing::listen_on("127.0.0.1");
  EXPECT_TRUE(loopback);
  auto resolved = os::resolve("127.0.0.1", loopback->address.port);
  auto client = os::Socket::connect(resolved->front(), 2s);
  auto server = loopback->listener.accept();
  EXPECT_TRUE(client && server);
  return {std::move(*client), std::move(*server)};
}

class NoiseStreamTest : public ::testing::Test {
 protected:
  DeviceIdentity viewer_id = testing::identity(1);
  DeviceIdentity host_id = testing::identity(2);
  AccountLog log = LogBuilder(testing::identity(9), "someone@example.com").add(viewer_id).add(host_id).log();
  std::shared_ptr<AccountHandle> viewer = testing::handle_for(viewer_id, log);
  std::shared_ptr<AccountHandle> host = testing::handle_for(host_id, log);
};

// Each loopback address family in turn; one the machine lacks is skipped.
class NoiseStreamOverIp : public NoiseStreamTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(NoiseStreamOverIp, ConnectsAndCarriesDataBothWays) {
  {
    const std::string ip = GetParam();
    if (!testing::listen_on(ip)) GTEST_SKIP() << "no " << ip << " on this machine";
    Both both = testing::connect_pair(*viewer, *host, 5s, ip);
    ASSERT_TRUE(both.viewer && *both.viewer) << both.viewer->error().message();
    ASSERT_TRUE(both.host && *both.host) << both.host->error().message();
    NoiseStream& v = **both.viewer;
    NoiseStream& h = **both.host;
    EXPECT_EQ(v.peer_key(), host_id.noise_public_key());
    EXPECT_EQ(h.peer_key(), viewer_id.noise_public_key());

    ASSERT_TRUE(v.write(bytes_of("hello")));
    EXPECT_EQ(h.read_record(), Bytes(bytes_of("hello").begin(), bytes_of("hello").end()));

    // Split: a large write arrives whole, in records of the largest size.
    auto halves = std::move(h).split();
    ASSERT_TRUE(halves);
    auto& [reader, writer] = *halves;
    Bytes big(200'000);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i % 251);
    std::thread sending([&] { EXPECT_TRUE(writer.write(big)); });
    Bytes received;
    std::vector<std::size_t> sizes;
    while (received.size() < big.size()) {
      auto plain = v.read_record();
      ASSERT_TRUE(plain) << plain.error().message();
      sizes.push_back(plain->size());
      received.insert(received.end(), plain->begin(), plain->end());
    }
    sending.join();
    EXPECT_EQ(received, big);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65'519, 65'519, 65'519, 3'443}));

    // Frames across and within records.
    Bytes frames = encode_frame(FrameKind::Control, bytes_of("{\"a\":1}"));
    const Bytes second = encode_frame(FrameKind::Sound, Bytes(70'000, 7));
    frames.insert(frames.end(), second.begin(), second.end());
    ASSERT_TRUE(v.write(frames));
    Bytes buffer;
    auto first_frame = read_frame(reader, buffer);
    ASSERT_TRUE(first_frame);
    EXPECT_EQ(first_frame->kind, 1);
    auto second_frame = read_frame(reader, buffer);
    ASSERT_TRUE(second_frame);
    EXPECT_EQ(second_frame->payload.size(), 70'000u);
    EXPECT_TRUE(buffer.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Loopback, NoiseStreamOverIp, ::testing::Values("127.0.0.1", "::1"));

TEST_F(NoiseStreamTest, FramesOfEverySizeArriveInOrderAndALargeOneDoesNotPinItsBuffer) {
  Both both = testing::connect_pair(*viewer, *host, 5s);
  ASSERT_TRUE(both.viewer && *both.viewer && both.host && *both.host);
  auto halves = std::move(**both.host).split();
  ASSERT_TRUE(halves);
  NoiseWriter& writer = halves->second;
  auto frame_of = [](std::size_t number, std::size_t size) {
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(number * 13 + i / 3);
    return encode_frame(static_cast<std::uint8_t>(number), payload);
  };
  // What each write carries: one frame, or several at once (in one record,
  // and across records with a large one behind small ones).
  const std::vector<std::vector<std::size_t>> writes = {
      {10}, {8u << 20}, {3, 40, 0}, {100'000}, {20, 70'000, 5}, {1'000}, {1'000}, {0, 8u << 20, 7, 300'000}};
  // Alternately as one plaintext and as separate frames.
  std::thread sending([&] {
    std::size_t number = 0;
    bool separate = false;
    for (const auto& sizes : writes) {
      Bytes wire;
      std::vector<Bytes> frames;
      for (std::size_t size : sizes) {
        frames.push_back(frame_of(++number, size));
        wire.insert(wire.end(), frames.back().begin(), frames.back().end());
      }
      if (separate) {
        const std::vector<std::span<const std::uint8_t>> spans(frames.begin(), frames.end());
        EXPECT_TRUE(writer.write_frames(spans));
      } else {
        EXPECT_TRUE(writer.write(wire));
      }
      separate = !separate;
    }
  });
  Bytes buffer;
  std::size_t number = 0;
  std::size_t largest_capacity = 0;
  for (const auto& sizes : writes) {
    for (std::size_t size : sizes) {
      ++number;
      // Alternately as an owned frame and in place.
      if (number % 2 == 0) {
        auto frame = read_frame(**both.viewer, buffer);
        ASSERT_TRUE(frame) << frame.error().message();
        EXPECT_EQ(encode_frame(frame->kind, frame->payload), frame_of(number, size)) << number;
      } else {
        auto view = read_frame_view(**both.viewer, buffer);
        ASSERT_TRUE(view) << view.error().message();
        EXPECT_EQ(encode_frame(view->kind, view->payload), frame_of(number, size)) << number;
        drop_frame(buffer, *view);
      }
      largest_capacity = std::max(largest_capacity, buffer.capacity());
    }
  }
  sending.join();
  EXPECT_TRUE(buffer.empty());
  EXPECT_GE(largest_capacity, std::size_t{8u << 20});
  // Small frames again: the buffer that held the large one was given back.
  EXPECT_LE(buffer.capacity(), kKeptBufferCapacity);
}

TEST_F(NoiseStreamTest, HandshakeBytesOneAtATimeAndSeveralRecordsInOneRead) {
  auto [client, server] = socket_pair();
  std::optional<ConnResult<NoiseStream>> stream;
  std::thread responder([&, s = std::move(server)]() mutable {
    stream = NoiseStream::run_handshake(std::move(s), NoiseRole::Responder, host_id.noise_secret(), in(5s));
  });
  RawPeer peer = raw_handshake(std::move(client), NoiseRole::Initiator, viewer_id, true);
  responder.join();
  ASSERT_TRUE(peer.transport);
  ASSERT_TRUE(*stream) << (*stream).error().message();
  EXPECT_EQ((*stream)->peer_key(), viewer_id.noise_public_key());

  Bytes wire;
  for (std::string_view text : {"one", "two", "three"}) {
    auto sealed = peer.transport->seal(bytes_of(text));
    wire.insert(wire.end(), sealed->begin(), sealed->end());
  }
  ASSERT_TRUE(peer.socket.write_all(wire));
  for (std::string_view text : {"one", "two", "three"}) {
    auto plain = (*stream)->read_record();
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, Bytes(bytes_of(text).begin(), bytes_of(text).end()));
  }
}

TEST_F(NoiseStreamTest, BadRecordsFromThePeer) {
  struct Case {
    std::string_view name;
    bool flip;       // flip one bit of a sealed record
    bool short_len;  // announce a 15-byte record
    std::string expected;
  };
  const Case cases[] = {
      {"flipped bit", true, false, "Malformed: a record that doesn't decrypt"},
      {"short length", false, true, "Malformed: a record of 15 bytes, too short for its tag"},
  };
  for (const Case& c : cases) {
    auto [client, server] = socket_pair();
    std::optional<ConnResult<NoiseStream>> stream;
    std::thread responder([&, s = std::move(server)]() mutable {
      stream = NoiseStream::run_handshake(std::move(s), NoiseRole::Responder, host_id.noise_secret(), in(5s));
    });
    RawPeer peer = raw_handshake(std::move(client), NoiseRole::Initiator, viewer_id, false);
    responder.join();
    ASSERT_TRUE(peer.transport && *stream);
    Bytes wire = *peer.transport->seal(bytes_of("payload"));
    if (c.flip) wire[7] ^= 0x04;
    if (c.short_len) wire = {0x00, 0x0f};
    ASSERT_TRUE(peer.socket.write_all(wire));
    auto plain = (*stream)->read_record();
    ASSERT_FALSE(plain) << c.name;
    EXPECT_EQ(plain.error().message(), c.expected) << c.name;
  }
}

TEST_F(NoiseStreamTest, HandshakeFailuresOfThePeer) {
  enum class Peer { OtherPrologue, Silent, Closes, Garbage };
  struct Case {
    std::string_view name;
    Peer peer;
    std::string expected;  // prefix of the initiator's error text
  };
  const Case cases[] = {
      {"another prologue", Peer::OtherPrologue, "Malformed: Noise: "},
      {"never answers", Peer::Silent, "Timed out"},
      {"closes", Peer::Closes, "Connection closed"},
      {"garbage", Peer::Garbage, "Malformed: Noise: "},
  };
  for (const Case& c : cases) {
    auto [client, server] = socket_pair();
    std::thread peer([&, s = std::move(server)]() mutable {
      switch (c.peer) {
        case Peer::OtherPrologue: {
          RawPeer raw = raw_handshake(std::move(s), NoiseRole::Responder, host_id, false, bytes_of("another app v1"));
          // The initiator gives up, which this side sees as the end.
          EXPECT_EQ(raw.error, ConnectionError::Closed{}) << c.name;
          break;
        }
        case Peer::Silent: {
          Bytes buffer(100);
          while (true) {
            auto got = s.read(buffer);
            if (!got || *got == 0) break;
          }
          break;
        }
        case Peer::Closes:
          s.close();
          break;
        case Peer::Garbage: {
          Bytes junk(200, 0x5a);
          junk[0] = 0;
          junk[1] = 198;
          (void)s.write_all(junk);
          Bytes buffer(100);
          while (true) {
            auto got = s.read(buffer);
            if (!got || *got == 0) break;
          }
          break;
        }
      }
    });
    const auto timeout = c.peer == Peer::Silent ? 300ms : 5s;
    auto stream = NoiseStream::run_handshake(std::move(client), NoiseRole::Initiator, viewer_id.noise_secret(),
                                             in(timeout));
    peer.join();
    ASSERT_FALSE(stream) << c.name;
    EXPECT_EQ(stream.error().message().rfind(c.expected, 0), 0u) << c.name << ": " << stream.error().message();
  }
}

TEST_F(NoiseStreamTest, ConnectFailuresNameTheAddress) {
  // Nobody can listen on port 0, so no test running beside this one answers
  // there, as one could on a port freed a moment ago.
  auto closed_port = [](const std::string& ip) -> std::optional<std::uint16_t> {
    if (!testing::listen_on(ip)) return std::nullopt;  // the machine lacks this family
    return std::uint16_t{0};
  };
  struct Case {
    std::string ip;
    std::string shown;  // how the address reads in the text
  };
  for (const Case& c : {Case{"127.0.0.1", "127.0.0.1"}, Case{"::1", "[::1]"}}) {
    SCOPED_TRACE(c.ip);
    const auto port = closed_port(c.ip);
    if (!port) continue;  // the machine lacks this address family
    auto stream = connect_peer(Address{c.ip, *port}, *viewer, 5s);
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error().message(), "Can't reach " + c.shown + ":" + std::to_string(*port));
  }
  auto unknown = connect_peer(Address{"no-such-computer.invalid", 47900}, *viewer, 5s);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message(), "Can't reach no-such-computer.invalid:47900");
}

// A host text with several addresses: the first refuses, the next is tried
// with the time that is left. The pair is literal, since what a name such as
// "localhost" resolves to differs between machines (two families, or one).
TEST_F(NoiseStreamTest, TriesTheNextAddressWhenTheFirstRefuses) {
  auto loopback = testing::listen_on("127.0.0.1");
  ASSERT_TRUE(loopback);
  const std::array<std::uint8_t, 4> ip = {127, 0, 0, 1};
  // Nobody can listen on port 0: the first address refuses at once.
  const std::vector<os::SocketAddress> pair = {os::socket_address(ip, 0),
                                               os::socket_address(ip, loopback->address.port)};
  std::optional<ConnResult<NoiseStream>> accepted;
  std::thread host_side([&] {
    auto socket = loopback->listener.accept();
    ASSERT_TRUE(socket);
    accepted = accept_peer(std::move(*socket), *host, 5s);
  });
  auto stream = connect_peer_at(pair, "a pair of addresses", *viewer, in(5s));
  host_side.join();
  ASSERT_TRUE(stream) << stream.error().message();
  EXPECT_TRUE(*accepted);
}

TEST_F(NoiseStreamTest, ShutdownWakesABlockedReaderAndDeadlinesEndReads) {
  Both both = testing::connect_pair(*viewer, *host, 5s);
  ASSERT_TRUE(both.viewer && *both.viewer && both.host && *both.host);
  auto halves = std::move(**both.viewer).split();
  ASSERT_TRUE(halves);
  auto& [reader, writer] = *halves;

  auto timed = reader.read_record(in(100ms));
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error(), ConnectionError::TimedOut{});

  // The deadline's read time-out is still on the socket; the blocked read
  // below must wait for the end alone.
  ASSERT_TRUE(reader.set_read_timeout(std::nullopt));
  std::optional<ConnResult<Bytes>> blocked;
  std::thread reading([&] { blocked = reader.read_record(); });
  writer.shutdown();
  // The peer sees the end too.
  auto at_host = (**both.host).read_record();
  EXPECT_EQ(at_host, std::unexpected(ConnectionError(ConnectionError::Closed{})));
  // Linux ends the blocked read at the shutdown itself; Windows once the
  // peer, having seen the end, closes its side.
  { auto host_gone = std::move(**both.host); }
  reading.join();
  ASSERT_FALSE(*blocked);
  EXPECT_EQ(blocked->error(), ConnectionError::Closed{});
}

// A peer that sends or reads a trickle must not stretch a deadline: each
// socket call gets only the time left, not a fresh time-out. The deadline
// runs on a clock moved by hand; the trickling peer moves it one pause on
// after each step, once the side under test has looked at the clock since
// that step began, so time passes only as fast as the trickle goes and the
// outcome is the same on any machine: the deadline ends the exchange at its
// fortieth pause, long before the trickle's end.
constexpr auto kPause = std::chrono::milliseconds(10);
constexpr auto kDeadline = 400ms;
constexpr std::size_t kPausesToDeadline = kDeadline / kPause;

// Runs a step of the trickle at a time on a thread of its own, pacing the
// clock as above, until told to finish or `steps` have run (`ran_out`).
class Trickle {
 public:
  explicit Trickle(ManualClock& clock) : clock_(clock) {}
  Trickle(const Trickle&) = delete;
  Trickle& operator=(const Trickle&) = delete;
  ~Trickle() { finish(); }

  // `step` gives false when the peer can go no further.
  void start(std::size_t steps, std::function<bool()> step) {
    thread_ = std::thread([this, steps, step = std::move(step)] {
      // Not before the side under test has set its deadline, its first look
      // at this clock: moved earlier, the clock would put that deadline off.
      clock_.wait_for_reads(1);
      for (std::size_t i = 0; i < steps; ++i) {
        // Counted before `stop_` is read, so that finish's look at the clock
        // is either seen here or comes after stop_ is seen.
        const auto looked = clock_.reads();
        if (stop_) return;
        if (!step()) return;
        ++taken_;
        clock_.wait_for_reads(looked + 1);
        if (stop_) return;
        clock_.advance(kPause);
      }
      ran_out_ = true;
      // A side that took each call's time-out afresh would wait on for ever:
      // past every deadline, it ends, and the test tells why.
      clock_.advance(std::chrono::hours(1));
    });
  }
  // Ends the trickle after the step under way and joins its thread.
  void finish() {
    stop_ = true;
    (void)clock_.now();  // the look at the clock a waiting step needs
    if (thread_.joinable()) thread_.join();
  }
  [[nodiscard]] std::size_t taken() const { return taken_; }
  [[nodiscard]] bool ran_out() const { return ran_out_; }

 private:
  ManualClock& clock_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> ran_out_{false};
  std::atomic<std::size_t> taken_{0};
  std::thread thread_;
};

// The side under test ends at the first look at the clock from the
// fortieth pause on; the trickle may have taken up to two steps more by then
// (the step after that pause, and one more if that look came after it began).
void expect_ended_by_the_deadline(const Trickle& trickle) {
  EXPECT_FALSE(trickle.ran_out()) << "the deadline ended the exchange only once the trickle ran out";
  EXPECT_GE(trickle.taken(), kPausesToDeadline) << "the exchange ended before its deadline";
  EXPECT_LE(trickle.taken(), kPausesToDeadline + 2) << "the exchange went on past its deadline";
}

TEST_F(NoiseStreamTest, DeadlinesHoldAgainstATrickle) {
  // Far more steps than the deadline allows.
  constexpr std::size_t kSteps = 300;
  auto drip = [](os::Socket& socket, const Bytes& bytes, std::size_t& next) {
    return [&socket, &bytes, &next] {
      if (next == bytes.size()) return false;
      return socket.write_all(std::span<const std::uint8_t>(&bytes[next++], 1)).has_value();
    };
  };

  {
    SCOPED_TRACE("a handshake sent a byte at a time");
    ManualClock clock;
    auto [client, server] = socket_pair();
    const Bytes garbage(kSteps, 0x41);
    std::size_t next = 0;
    Trickle trickle(clock);
    trickle.start(kSteps, drip(client, garbage, next));
    auto stream = accept_peer(std::move(server), *host, kDeadline, &clock);
    trickle.finish();
    ASSERT_FALSE(stream);
    EXPECT_EQ(stream.error(), ConnectionError::TimedOut{});
    expect_ended_by_the_deadline(trickle);
  }
  {
    SCOPED_TRACE("a device log sent a byte at a time");
    ManualClock clock;
    auto [client, server] = socket_pair();
    std::optional<ConnResult<NoiseStream>> accepted;
    std::thread host_side([&, socket = std::move(server)]() mutable {
      accepted = accept_peer(std::move(socket), *host, kDeadline, &clock);
    });
    RawPeer peer = raw_handshake(std::move(client), NoiseRole::Initiator, viewer_id, false);
    ASSERT_TRUE(peer.transport);
    auto records = peer.transport->seal(encode_device_log_frame(*viewer));
    ASSERT_TRUE(records);
    // Never the whole log, so the exchange cannot end by completing.
    records->resize(std::min(records->size() - 1, kSteps));
    ASSERT_GE(records->size(), 100u);
    std::size_t next = 0;
    Trickle trickle(clock);
    trickle.start(kSteps, drip(peer.socket, *records, next));
    host_side.join();
    trickle.finish();
    ASSERT_TRUE(accepted && !*accepted);
    EXPECT_EQ(accepted->error(), ConnectionError::TimedOut{});
    expect_ended_by_the_deadline(trickle);
  }
  {
    SCOPED_TRACE("a peer reading a trickle while this side writes");
    ManualClock clock;
    auto [client, server] = socket_pair();
    Bytes buffer(1024);
    const Deadline deadline = deadline_in(kDeadline, &clock);
    Trickle trickle(clock);
    trickle.start(kSteps, [&] {
      auto got = server.read(buffer);
      return got && *got > 0;
    });
    const Bytes big(std::size_t{48} << 20, 7);
    auto written = write_with_deadline(client, big, deadline);
    // A read of the trickle's under way returns once this side's end is seen.
    (void)client.shutdown_both();
    trickle.finish();
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), ConnectionError::TimedOut{});
    expect_ended_by_the_deadline(trickle);
  }
}

}  // namespace
}  // namespace pavrel::noise_stream_test
