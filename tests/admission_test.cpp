// Admission of a peer by the account log, over real TCP on loopback.

#include "pavrel/core/channel/admission.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/control_message.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::admission_test {
namespace {

using namespace std::chrono_literals;
using testing::Both;
using testing::handle_for;
using testing::identity;
using testing::LogBuilder;

std::string outcome(const std::optional<ConnResult<NoiseStream>>& result) {
  if (!result) return "nothing";
  return *result ? "admitted" : result->error().message();
}

constexpr std::string_view kAdmitted = "admitted";
constexpr std::string_view kNotOnAccount = "That computer isn't on your account";

TEST(Admission, WhoIsLetInByTheLogs) {
  const DeviceIdentity root = identity(9);
  const DeviceIdentity viewer = identity(1);
  const DeviceIdentity host = identity(2);
  const DeviceIdentity other_root = identity(8);
  const AccountLog both = LogBuilder(root, "a@example.com").add(viewer).add(host).log();
  const AccountLog host_only = LogBuilder(root, "a@example.com").add(host).log();
  const AccountLog host_then_viewer = LogBuilder(root, "a@example.com").add(host).add(viewer).log();
  const AccountLog viewer_only = LogBuilder(root, "a@example.com").add(viewer).log();
  const AccountLog viewer_then_host = LogBuilder(root, "a@example.com").add(viewer).add(host).log();
  const AccountLog viewer_removed = LogBuilder(root, "a@example.com").add(viewer).add(host).remove(viewer).log();
  const AccountLog other_account_with_host = LogBuilder(other_root, "b@example.com").add(viewer).add(host).log();
  const AccountLog viewer_alone = LogBuilder(other_root, "b@example.com").add(viewer).log();

  struct Case {
    std::string_view name;
    AccountLog viewer_log;
    AccountLog host_log;
    std::chrono::milliseconds timeout;
    std::string_view viewer_gets;
    std::string_view host_gets;
    std::size_t host_entries_after;  // the host's log after the exchange
  };
  const Case cases[] = {
      {"both on one log", both, both, 5000ms, kAdmitted, kAdmitted, 3},
      {"host learns the viewer from its newer log", host_then_viewer, host_only, 5000ms, kAdmitted, kAdmitted, 3},
      {"viewer learns the host from its newer log", viewer_only, viewer_then_host, 5000ms, kAdmitted, kAdmitted, 3},
      {"viewer removed on the host's log", both, viewer_removed, 5000ms, kNotOnAccount, kNotOnAccount, 4},
      {"host on another account's log", other_account_with_host, host_only, 5000ms, kNotOnAccount, kNotOnAccount,
       2},
      {"neither knows the other", viewer_alone, host_only, 300ms, kNotOnAccount, kNotOnAccount, 2},
  };
  for (const Case& c : cases) {
    auto viewer_handle = handle_for(viewer, c.viewer_log);
    auto host_handle = handle_for(host, c.host_log);
    Both result = testing::connect_pair(*viewer_handle, *host_handle, c.timeout);
    EXPECT_EQ(outcome(result.viewer), c.viewer_gets) << c.name;
    EXPECT_EQ(outcome(result.host), c.host_gets) << c.name;
    EXPECT_EQ(host_handle->entries().size(), c.host_entries_after) << c.name;
  }
}

// A short log is written before the peer's is read; a long one meanwhile,
// so that two peers with long logs do not each wait for the other to read.
// Every mix admits both ways, and each side ends with the union.
TEST(Admission, ShortAndLongLogsBothWays) {
  const DeviceIdentity root = identity(9);
  const DeviceIdentity viewer = identity(1);
  const DeviceIdentity host = identity(2);
  const AccountLog both = LogBuilder(root, "a@example.com").add(viewer).add(host).log();
  LogBuilder grown(root, "a@example.com");
  grown.add(viewer).add(host);
  for (std::uint8_t fill = 20; fill < 120; ++fill) grown.add(identity(fill));
  const AccountLog& long_log = grown.log();
  ASSERT_GT(encode_device_log_frame(*handle_for(host, long_log)).size(), kInlineLogBytes);
  ASSERT_LE(encode_device_log_frame(*handle_for(host, both)).size(), kInlineLogBytes);

  struct Case {
    std::string_view name;
    const AccountLog& viewer_log;
    const AccountLog& host_log;
    std::size_t host_entries_after;
  };
  const std::size_t union_size = long_log.entries().size();
  const Case cases[] = {
      {"both short", both, both, both.entries().size()},
      {"both long", long_log, long_log, union_size},
      {"viewer's long", long_log, both, union_size},
      {"host's long", both, long_log, union_size},
  };
  for (const Case& c : cases) {
    auto viewer_handle = handle_for(viewer, c.viewer_log);
    auto host_handle = handle_for(host, c.host_log);
    Both result = testing::connect_pair(*viewer_handle, *host_handle, 10s);
    EXPECT_EQ(outcome(result.viewer), kAdmitted) << c.name;
    EXPECT_EQ(outcome(result.host), kAdmitted) << c.name;
    EXPECT_EQ(host_handle->entries().size(), c.host_entries_after) << c.name;
    EXPECT_EQ(viewer_handle->entries().size(), c.host_entries_after) << c.name;
  }
}

// A peer that completes the handshake and then misbehaves during the log
// exchange; the host side admits with NoiseStream::accept.
class MisbehavingPeer : public ::testing::Test {
 protected:
  DeviceIdentity root = identity(9);
  DeviceIdentity peer_id = identity(1);
  DeviceIdentity host_id = identity(2);
  AccountLog log = LogBuilder(root, "a@example.com").add(peer_id).add(host_id).log();
  AccountLog host_only = LogBuilder(root, "a@example.com").add(host_id).log();

  // Runs `behave` on the peer's unadmitted stream while the host accepts.
  template <class Behave>
  ConnResult<NoiseStream> against_host(const AccountLog& host_log, std::chrono::milliseconds timeout,
                                       Behave behave) {
    auto host = handle_for(host_id, host_log);
    auto loopback = testing::listen_on("127.0.0.1");
    EXPECT_TRUE(loopback);
    std::optional<ConnResult<NoiseStream>> accepted;
    std::thread host_side([&] {
      auto socket = loopback->listener.accept();
      accepted = accept_peer(std::move(*socket), *host, timeout);
    });
    auto resolved = os::resolve("127.0.0.1", loopback->address.port);
    auto socket = os::Socket::connect(resolved->front(), 2s);
    EXPECT_TRUE(socket);
    auto stream = NoiseStream::run_handshake(std::move(*socket), NoiseRole::Initiator, peer_id.noise_secret(),
                                             std::chrono::steady_clock::now() + 5s);
    EXPECT_TRUE(stream);
    if (stream) {
      behave(*stream);
      NoiseStream closing = std::move(*stream);  // the peer's end closes here
    }
    host_side.join();
    return std::move(*accepted);
  }

  static Bytes log_frame(const AccountLog& log) {
    return encode_frame(FrameKind::Control, encode_control_message(ControlMessage::Log{log.entries()}));
  }
};

TEST_F(MisbehavingPeer, ErrorsDuringTheExchange) {
  struct Case {
    std::string_view name;
    bool peer_on_host_log;
    std::function<void(NoiseStream&)> behave;
    std::string expected;
    // Only a silent peer meets the host's deadline; every other case ends by
    // its own fault, long before a deadline that a loaded machine cannot
    // reach (the over-the-limit log alone is a megabyte and more to send).
    bool silent = false;
  };
  auto drain = [](NoiseStream& s) {
    while (s.read_record()) {
    }
  };
  const Case cases[] = {
      {"a member goes silent", true, [&](NoiseStream& s) { drain(s); }, "Timed out", true},
      {"a stranger goes silent", false, [&](NoiseStream& s) { drain(s); }, std::string(kNotOnAccount), true},
      {"closes", true, [](NoiseStream&) {}, std::string(kNotOnAccount)},
      {"hello first", true,
       [&](NoiseStream& s) {
         (void)s.write(encode_frame(FrameKind::Control,
                                    encode_control_message(ControlMessage::Hello{})));
         drain(s);
       },
       "Malformed: something other than a device log first"},
      {"not JSON", true,
       [&](NoiseStream& s) {
         const Bytes junk{'n', 'o', 't'};
         (void)s.write(encode_frame(FrameKind::Control, junk));
         drain(s);
       },
       "Malformed: a control message: "},
      {"a log in a video frame", true,
       [&](NoiseStream& s) {
         (void)s.write(encode_frame(FrameKind::Video, encode_control_message(ControlMessage::Log{log.entries()})));
         drain(s);
       },
       "Malformed: something other than a device log first"},
      {"over the limit", true,
       [&](NoiseStream& s) {
         Bytes huge(kDeviceLogLimit + 1, 0);
         huge[0] = 0x00;  // a frame header announcing far more than is sent
         huge[1] = 0x20;
         huge[4] = 1;
         (void)s.write(huge);
         drain(s);
       },
       "Malformed: a device log over the limit"},
  };
  for (const Case& c : cases) {
    auto result = against_host(c.peer_on_host_log ? log : host_only, c.silent ? 500ms : 60s, c.behave);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error().message().rfind(c.expected, 0), 0u) << c.name << ": " << result.error().message();
  }
}

// A stranger is never sent this computer's log: the host refuses it and the
// peer reads nothing before the end of the connection.
TEST_F(MisbehavingPeer, AStrangerIsSentNothing) {
  std::optional<ConnResult<Bytes>> seen;
  auto result = against_host(host_only, 300ms, [&](NoiseStream& s) { seen = s.read_record(); });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), ConnectionError::NotOnAccount{});
  ASSERT_TRUE(seen && !*seen);
  EXPECT_EQ(seen->error(), ConnectionError::Closed{});
}

// What follows the log in the same record, and the records behind it, reach
// the connection's user in order.
TEST_F(MisbehavingPeer, PlaintextBehindTheLogIsKept) {
  auto result = against_host(log, 5000ms, [&](NoiseStream& s) {
    Bytes first = log_frame(log);
    first.insert(first.end(), {'a', 'b'});
    (void)s.write(first);
    (void)s.write(Bytes{'c'});
    auto host_log = s.read_record();  // the host's log, sent at once
    EXPECT_TRUE(host_log);
  });
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->read_record(), (Bytes{'a', 'b'}));
  EXPECT_EQ(result->read_record(), (Bytes{'c'}));
}

TEST(DeviceLogExchange, TheLimitCountsEveryByteHandedIn) {
  const DeviceIdentity root = identity(9);
  const DeviceIdentity me = identity(2);
  const DeviceIdentity peer = identity(1);
  const AccountLog log = LogBuilder(root, "a@example.com").add(peer).add(me).log();
  const Bytes frame = encode_frame(FrameKind::Control, encode_control_message(ControlMessage::Log{log.entries()}));

  struct Case {
    std::size_t total;
    bool admitted;
  };
  for (const Case c : {Case{kDeviceLogLimit, true}, Case{kDeviceLogLimit + 1, false}}) {
    auto handle = handle_for(me, log);
    DeviceLogExchange exchange(*handle, peer.noise_public_key());
    EXPECT_TRUE(exchange.take_own_frame());  // a member: sent at once
    // Filler first (in pieces), then the frame completes the total.
    Bytes first(frame.begin(), frame.begin() + 10);
    ASSERT_TRUE(exchange.receive(*handle, first));
    Bytes rest(frame.begin() + 10, frame.end());
    rest.resize(c.total - first.size(), 'x');
    auto outcome = exchange.receive(*handle, rest);
    if (c.admitted) {
      ASSERT_TRUE(outcome) << outcome.error().message();
      auto* admitted = std::get_if<DeviceLogExchange::Admitted>(&*outcome);
      ASSERT_NE(admitted, nullptr);
      EXPECT_EQ(admitted->rest.size(), c.total - frame.size());
      EXPECT_FALSE(admitted->own_frame);
      auto after = exchange.receive(*handle, Bytes{1});
      ASSERT_FALSE(after);
      EXPECT_EQ(after.error(), ConnectionError::Malformed{"a device log after the peer was let in"});
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), ConnectionError::Malformed{"a device log over the limit"});
    }
  }
}

TEST(DeviceLogExchange, AStrangerProvenByItsLogGetsTheOwnLogOnlyThen) {
  const DeviceIdentity root = identity(9);
  const DeviceIdentity me = identity(2);
  const DeviceIdentity peer = identity(1);
  const AccountLog mine = LogBuilder(root, "a@example.com").add(me).log();
  const AccountLog theirs = LogBuilder(root, "a@example.com").add(me).add(peer).log();
  auto handle = handle_for(me, mine);
  DeviceLogExchange exchange(*handle, peer.noise_public_key());
  EXPECT_FALSE(exchange.take_own_frame());
  const Bytes frame = encode_frame(FrameKind::Control, encode_control_message(ControlMessage::Log{theirs.entries()}));
  auto outcome = exchange.receive(*handle, frame);
  ASSERT_TRUE(outcome);
  auto* admitted = std::get_if<DeviceLogExchange::Admitted>(&*outcome);
  ASSERT_NE(admitted, nullptr);
  ASSERT_TRUE(admitted->own_frame);
  // The frame carries the log as updated by the peer's entries.
  Bytes copy = *admitted->own_frame;
  auto decoded = decode_frame(copy);
  ASSERT_TRUE(decoded);
  auto message = decode_control_message(std::get<Frame>(*decoded).payload);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->get_if<ControlMessage::Log>()->entries.size(), 3u);
}

}  // namespace
}  // namespace pavrel::admission_test
