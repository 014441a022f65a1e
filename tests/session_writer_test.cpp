// The writer thread of a running session, over a real loopback connection
// whose host end is read directly.

#include <gtest/gtest.h>

#include <new>
#include <optional>
#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/noise_peers.hpp"

namespace pavrel::session_writer_test {
namespace {

using namespace std::chrono_literals;

struct Connected {
  NoiseReader viewer_reader;
  NoiseWriter viewer_writer;
  NoiseStream host;
};

std::optional<Connected> connect() {
  const auto viewer_id = testing::identity(1);
  const auto host_id = testing::identity(2);
  const auto log = testing::LogBuilder(viewer_id, "account").add(host_id).log();
  auto viewer = testing::handle_for(viewer_id, log);
  auto host = testing::handle_for(host_id, log);
  auto both = testing::connect_pair(*viewer, *host, 10s);
  if (!both.viewer || !*both.viewer || !both.host || !*both.host) return std::nullopt;
  auto halves = std::move(**both.viewer).split();
  if (!halves) return std::nullopt;
  return Connected{std::move(halves->first), std::move(halves->second), std::move(**both.host)};
}


Bytes control(const ControlMessage& message) { return encode_frame(FrameKind::Control, encode_control_message(message)); }

// The next control message the host end reads; none when the read fails or
// the frame carries something else.
std::optional<ControlMessage> read_message(NoiseStream& host, Bytes& buffer) {
  auto frame = read_frame(host, buffer);
  if (!frame || frame->kind != static_cast<std::uint8_t>(FrameKind::Control)) return std::nullopt;
  auto message = decode_control_message(frame->payload);
  if (!message) return std::nullopt;
  return std::move(*message);
}

TEST(SessionWriter, WritesInOrderThenSaysGoodbyeAndWritesNothingAfter) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  sender.send(WriterItem::Frame{control(ControlMessage::ListWindows{})});
  sender.send(WriterItem::Frame{encode_frame(FrameKind::FileData, Bytes{1, 2})});
  sender.send(WriterItem::Close{});
  sender.send(WriterItem::Frame{control(ControlMessage::ListWindows{})});
  std::thread writer(run_session_writer, std::move(connected->viewer_writer), std::move(queue));
  writer.join();

  Bytes buffer;
  EXPECT_EQ(read_message(connected->host, buffer), ControlMessage(ControlMessage::ListWindows{}));
  auto second = read_frame(connected->host, buffer);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, (Frame{3, {1, 2}}));
  EXPECT_EQ(read_message(connected->host, buffer), ControlMessage(ControlMessage::Bye{""}));
  auto end = read_frame(connected->host, buffer);
  ASSERT_FALSE(end.has_value()) << "nothing queued after the close is written";
  EXPECT_EQ(end.error(), ConnectionError(ConnectionError::Closed{}));
  EXPECT_FALSE(sender.send(WriterItem::Close{})) << "the queue is closed once the writer ends";
}

// A frame made as the writer takes it (the newest acknowledgement) that
// finds no memory is not written, as though nothing were newer, and the
// writer goes on with what follows: a failure there must not end the
// program.
TEST(SessionWriter, AFrameMadeWithoutMemoryIsLeftOutAndTheWriterGoesOn) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  sender.send(WriterItem::Latest{[]() -> std::optional<Bytes> { throw std::bad_alloc(); }, std::nullopt});
  sender.send(WriterItem::Frame{control(ControlMessage::ListWindows{})});
  sender.send(WriterItem::Close{});
  std::thread writer(run_session_writer, std::move(connected->viewer_writer), std::move(queue));
  writer.join();

  Bytes buffer;
  EXPECT_EQ(read_message(connected->host, buffer), ControlMessage(ControlMessage::ListWindows{}));
  EXPECT_EQ(read_message(connected->host, buffer), ControlMessage(ControlMessage::Bye{""}));
}

// A viewer that stops while the host streams leaves the host's last items
// unread, and its goodbye may still wait in its own socket buffers behind
// what the host had not yet read. Letting the connection go then would
// reset it and throw the goodbye away before it went out.
TEST(SessionWriter, GoodbyeReachesAHostWhoseItemsTheViewerLeftUnread) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  ASSERT_TRUE(connected->host.write(control(ControlMessage::WindowList{})).has_value());
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  // More than the socket buffers take while the host does not read, so that
  // the goodbye is written while the host is still reading what came before.
  const Bytes chunk = encode_frame(FrameKind::FileData, Bytes(1 << 20, 7));
  constexpr int kChunks = 24;
  for (int i = 0; i < kChunks; ++i) sender.send(WriterItem::Frame{chunk});
  sender.send(WriterItem::Close{});
  // Joined on every way out: on a failed assertion the writer still ends,
  // once the silent host has been quiet for a moment.
  std::jthread writer(run_session_writer, std::move(connected->viewer_writer), std::move(queue));
  // The viewer stops reading, as a stopping link does.
  { auto reader_gone = std::move(connected->viewer_reader); }

  Bytes buffer;
  for (int i = 0; i < kChunks; ++i) {
    auto frame = read_frame(connected->host, buffer);
    ASSERT_TRUE(frame.has_value()) << i << ": " << frame.error().message();
  }
  auto bye = read_frame(connected->host, buffer);
  ASSERT_TRUE(bye.has_value()) << bye.error().message();
  EXPECT_EQ(decode_control_message(bye->payload), ControlMessage(ControlMessage::Bye{""}));
  auto end = read_frame(connected->host, buffer);
  ASSERT_FALSE(end.has_value());
  EXPECT_EQ(end.error(), ConnectionError(ConnectionError::Closed{}));
  // The host lets its end go once it heard the goodbye, which ends the writer's wait.
  { auto host_gone = std::move(connected->host); }
  writer.join();
}

// An owner that has asked its writer to close gives it a grace on its own
// clock: a writer held in a write by a host that reads nothing ends once the
// grace has passed. This writer has no write time-out, so only the owner's
// shutting of the connection can end its write.
TEST(SessionWriter, AnOwnerThatClosesEndsAWriteHeldUpOnceItsGraceHasPassed) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  // More than the socket buffers take while the host reads nothing, then
  // the close behind it, so that the writer is held in a write.
  const Bytes chunk = encode_frame(FrameKind::FileData, Bytes(1 << 20, 7));
  for (int i = 0; i < 24; ++i) sender.send(WriterItem::Frame{chunk});
  sender.send(WriterItem::Close{});
  // The writer thread as start_writer runs it, seen to end by the session
  // and by the test.
  auto [ending, ended] = make_channel<std::monostate>();
  auto [seen_ending, seen_ended] = make_channel<std::monostate>();
  std::jthread writer_thread(
      [](NoiseWriter half, WriterReceiver items, Sender<std::monostate>, Sender<std::monostate>) {
        run_session_writer(std::move(half), std::move(items));
      },
      std::move(connected->viewer_writer), std::move(queue), std::move(ending), std::move(seen_ending));
  RunningSession running{std::move(writer_thread), std::move(connected->viewer_reader), {}, sender, std::move(ended)};

  ManualClock clock;
  constexpr auto kGrace = 1s;
  std::thread owner([&] { running.let_writer_end_within(clock, kGrace); });
  ASSERT_TRUE(clock.wait_for_waiters(1, 30s)) << "the owner never waited for its writer";
  clock.advance(kGrace);
  owner.join();
  const auto end = seen_ended.recv_until(std::chrono::steady_clock::now() + 30s);
  const bool writer_ended = !end && end.error() == RecvError::Closed;
  // A writer still held is let go here, so that the row fails instead of hanging.
  if (!writer_ended) running.reader.shutdown();
  EXPECT_TRUE(writer_ended) << "the writer was still held in its write after the grace";
}

TEST(SessionWriter, LastSenderGoneShutsDownWithoutGoodbyeAndEndsTheReader) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  std::thread writer(run_session_writer, std::move(connected->viewer_writer), std::move(queue));
  // The viewer's own reading half is blocked until the connection ends.
  std::optional<ConnResult<Bytes>> blocked;
  std::thread reader([&] { blocked = connected->viewer_reader.read_record(); });
  { auto gone = std::move(sender); }
  writer.join();

  Bytes buffer;
  auto end = read_frame(connected->host, buffer);
  ASSERT_FALSE(end.has_value()) << "no goodbye without a close item";
  EXPECT_EQ(end.error(), ConnectionError(ConnectionError::Closed{}));
  // Windows completes the blocked read once the peer, having seen the end,
  // closes its side; Linux already did at the shutdown.
  { auto host_gone = std::move(connected->host); }
  reader.join();
  ASSERT_TRUE(blocked.has_value());
  EXPECT_EQ(*blocked, std::unexpected(ConnectionError(ConnectionError::Closed{})));
}

TEST(SessionWriter, ReplySignalsComeOnlyForWrittenFrames) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  auto [written, written_signal] = make_oneshot<std::monostate>();
  auto [dropped, dropped_signal] = make_oneshot<std::monostate>();
  sender.send(WriterItem::FrameWithReply{encode_frame(FrameKind::FileData, Bytes(100'000, 1)), std::move(written)});
  sender.send(WriterItem::Close{});
  sender.send(WriterItem::FrameWithReply{encode_frame(FrameKind::FileData, Bytes{2}), std::move(dropped)});
  std::thread writer(run_session_writer, std::move(connected->viewer_writer), std::move(queue));
  EXPECT_TRUE(written_signal.recv().has_value());
  EXPECT_EQ(dropped_signal.recv(), std::unexpected(RecvError::Closed)) << "an unwritten frame's waiter sees disconnect";
  writer.join();
}

TEST(SessionWriter, AQueueFullOfFramesArrivesWholeAndInOrderWithEveryReply) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  // Queued before the writer starts, so it takes them in batches: more
  // items than one batch holds, and frames larger than one.
  std::vector<Bytes> frames;
  std::vector<OneshotReceiver<std::monostate>> replies;
  for (std::size_t n = 0; n < 150; ++n) {
    const std::size_t size = n % 25 == 0 ? 300'000 : n % 7 == 0 ? 70'000 : n % 3;
    Bytes payload(size);
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(n + i / 5);
    frames.push_back(encode_frame(FrameKind::FileData, payload));
    if (n % 10 == 0) {
      auto [written, signal] = make_oneshot<std::monostate>();
      sender.send(WriterItem::FrameWithReply{frames.back(), std::move(written)});
      replies.push_back(std::move(signal));
    } else {
      sender.send(WriterItem::Frame{frames.back()});
    }
  }
  sender.send(WriterItem::Close{});
  std::thread writer(run_session_writer, std::move(connected->viewer_writer), std::move(queue));
  Bytes buffer;
  for (std::size_t n = 0; n < frames.size(); ++n) {
    auto frame = read_frame(connected->host, buffer);
    ASSERT_TRUE(frame.has_value()) << n;
    EXPECT_EQ(encode_frame(frame->kind, frame->payload), frames[n]) << n;
  }
  auto bye = read_frame(connected->host, buffer);
  ASSERT_TRUE(bye.has_value());
  EXPECT_EQ(decode_control_message(bye->payload), ControlMessage(ControlMessage::Bye{""}));
  writer.join();
  for (auto& reply : replies) EXPECT_TRUE(reply.recv().has_value());
}

TEST(SessionWriter, CloseOnABrokenConnectionEndsQuietly) {
  auto connected = connect();
  ASSERT_TRUE(connected.has_value());
  { auto host_gone = std::move(connected->host); }
  // A connection shut down on this side refuses every write at once,
  // whatever the size and however much the system would buffer.
  connected->viewer_writer.shutdown();
  auto [sender, queue] = pavrel::testing::unbounded_writer_queue();
  auto [signal_sender, signal] = make_oneshot<std::monostate>();
  sender.send(WriterItem::FrameWithReply{encode_frame(FrameKind::FileData, Bytes{1}), std::move(signal_sender)});
  sender.send(WriterItem::Close{});
  std::thread writer(run_session_writer, std::move(connected->viewer_writer), std::move(queue));
  writer.join();  // ends by itself, with no error surfacing anywhere
  EXPECT_EQ(signal.recv(), std::unexpected(RecvError::Closed));
}

}  // namespace
}  // namespace pavrel::session_writer_test
