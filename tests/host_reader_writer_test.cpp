// The reading and writing threads of a host session over a loopback
// secure channel.

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>
#include <thread>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/core/host/host_reader.hpp"
#include "pavrel/core/host/host_writer.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/patience.hpp"

namespace pavrel::host_reader_writer_test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kSixMiB = 6 * 1024 * 1024;

struct Pair {
  std::shared_ptr<AccountHandle> viewer_account;
  std::shared_ptr<AccountHandle> host_account;
  std::optional<NoiseStream> viewer;
  std::optional<NoiseReader> reader;
  std::optional<NoiseWriter> writer;

  Pair() {
    testing::LogBuilder log(testing::identity(1), "account");
    log.add(testing::identity(2));
    viewer_account = testing::handle_for(testing::identity(1), log.log());
    host_account = testing::handle_for(testing::identity(2), log.log());
    auto both = testing::connect_pair(*viewer_account, *host_account, 10s);
    EXPECT_TRUE(both.viewer && *both.viewer && both.host && *both.host);
    if (!(both.viewer && *both.viewer && both.host && *both.host)) return;
    viewer.emplace(std::move(**both.viewer));
    auto halves = std::move(**both.host).split();
    EXPECT_TRUE(halves.has_value());
    reader.emplace(std::move(halves->first));
    writer.emplace(std::move(halves->second));
  }
};

// Runs `finish` on every way out of a row, an assertion's early return
// among them.
template <class F>
class OnExit {
 public:
  explicit OnExit(F finish) : finish_(std::move(finish)) {}
  ~OnExit() { finish_(); }
  OnExit(const OnExit&) = delete;
  OnExit& operator=(const OnExit&) = delete;

 private:
  F finish_;
};

// What the reader posts, in order, of everything a viewer may send; and the
// read budget holding the second large file frame back until the first is
// handled.
TEST(HostReader, PostsMessagesAndFileBytesUnderTheBudget) {
  Pair pair;
  ASSERT_TRUE(pair.reader);
  auto [inbox, received] = make_channel<SessionInput>();
  auto budget = std::make_shared<ReadBudget>();
  // Something the session never got: the hello's record brought a message.
  Bytes leftover = control_frame(ControlMessage::RequestKeyframe{5});
  std::thread reader(run_host_reader, std::ref(*pair.reader), leftover, inbox, budget);

  std::thread viewer([&] {
    Bytes all;
    auto add = [&](const Bytes& frame) { all.insert(all.end(), frame.begin(), frame.end()); };
    add(encode_frame(FrameKind::Control, Bytes{'{', '"', 'z', 'z', 'z', '"', ':', '{', '}', '}'}));  // unknown
    add(encode_frame(FrameKind::Control, Bytes{'[', '1'}));                                       // undecodable
    add(encode_frame(FrameKind::Video, Bytes(30, 0)));                                           // not a viewer's
    add(encode_frame(9, Bytes{1}));                                                               // no such kind
    add(control_frame(ControlMessage::ListWindows{}));
    add(encode_frame(FrameKind::FileData, Bytes(kSixMiB, 1)));
    add(encode_frame(FrameKind::FileData, Bytes(kSixMiB, 2)));
    add(control_frame(ControlMessage::CloseStream{5}));
    EXPECT_TRUE(pair.viewer->write(all, deadline_in(testing::kPatience)).has_value());
  });
  // However the row ends, the budget lets the reader read on, so the
  // viewer's writing ends; the viewer then leaves, which ends the reader.
  const OnExit joined([&] {
    budget->close();
    if (viewer.joinable()) viewer.join();
    pair.viewer.reset();
    if (reader.joinable()) reader.join();
  });

  // The next item posted; a wake-up, which the row takes for no message,
  // when none came in time.
  auto next = [&]() -> SessionInput {
    auto item = received.recv_until(std::chrono::steady_clock::now() + testing::kPatience);
    if (item) return std::move(*item);
    ADD_FAILURE() << "gave up waiting for the reader to post";
    return SessionInput::WriterRoom{};
  };
  // A message, handled as the session would: its place in the budget,
  // its frame's bytes, comes back.
  auto message = [&]() -> ControlMessage {
    auto item = next();
    const auto* m = item.get_if<SessionInput::Message>();
    if (m == nullptr) return ControlMessage::Bye{"not a message"};
    EXPECT_EQ(m->bytes, encode_control_message(m->message).size());
    budget->give_back(m->bytes);
    return m->message;
  };
  EXPECT_EQ(message(), ControlMessage(ControlMessage::RequestKeyframe{5}));
  EXPECT_EQ(message(), ControlMessage(ControlMessage::ListWindows{}));
  auto first = next();
  ASSERT_NE(first.get_if<SessionInput::FileData>(), nullptr);
  EXPECT_EQ(first.get_if<SessionInput::FileData>()->bytes, Bytes(kSixMiB, 1));
  // Passed at once into an empty budget; the second must wait for it.
  ASSERT_TRUE(testing::eventually([&] { return budget->waiting() == 1 || inbox.gauge().held().items > 0; },
                                  "the reader to wait on the budget with the second file frame"));
  EXPECT_FALSE(received.try_recv().has_value()) << "the second file frame passed the budget";
  budget->give_back(kSixMiB);
  auto second = next();
  ASSERT_NE(second.get_if<SessionInput::FileData>(), nullptr);
  EXPECT_EQ(second.get_if<SessionInput::FileData>()->bytes, Bytes(kSixMiB, 2));
  budget->give_back(kSixMiB);
  EXPECT_EQ(message(), ControlMessage(ControlMessage::CloseStream{5}));
  viewer.join();

  pair.viewer.reset();  // the viewer leaves
  EXPECT_NE(next().get_if<SessionInput::Closed>(), nullptr);
  reader.join();
}

// The end of the connection, posted after what the viewer sent when its
// last message was its bye (its last words are heard), and ahead of it
// otherwise (a viewer that vanished is answered nothing more).
TEST(HostReader, TheEndOvertakesWhatIsQueuedUnlessTheViewerSaidBye) {
  for (const bool says_bye : {false, true}) {
    SCOPED_TRACE(says_bye ? "with a bye" : "without a word");
    Pair pair;
    ASSERT_TRUE(pair.reader);
    auto [inbox, received] = make_channel<SessionInput>();
    auto budget = std::make_shared<ReadBudget>();
    Bytes all = control_frame(ControlMessage::ListWindows{});
    const Bytes last = control_frame(says_bye ? ControlMessage(ControlMessage::Bye{}) : ControlMessage::CloseStream{5});
    all.insert(all.end(), last.begin(), last.end());
    ASSERT_TRUE(pair.viewer->write(all).has_value());
    pair.viewer.reset();  // the viewer leaves
    run_host_reader(*pair.reader, {}, inbox, budget);

    std::vector<std::string> order;
    while (auto item = received.try_recv()) {
      if (const auto* m = item->get_if<SessionInput::Message>()) order.emplace_back(m->message.name());
      if (const auto* closed = item->get_if<SessionInput::Closed>()) {
        order.emplace_back(closed->after_goodbye ? "(closed after goodbye)" : "(closed)");
      }
    }
    const std::vector<std::string> expected =
        says_bye ? std::vector<std::string>{"listWindows", "bye", "(closed after goodbye)"}
                 : std::vector<std::string>{"(closed)", "listWindows", "closeStream"};
    EXPECT_EQ(order, expected);
  }
}

struct Viewed {
  std::vector<ControlMessage> messages;
  std::optional<ConnectionError> end;
};

Viewed read_all(NoiseStream& viewer) {
  Viewed viewed;
  Bytes buffer;
  for (;;) {
    auto frame = read_frame(viewer, buffer);
    if (!frame) {
      viewed.end = frame.error();
      return viewed;
    }
    auto message = decode_control_message(frame->payload);
    EXPECT_TRUE(message.has_value());
    viewed.messages.push_back(std::move(*message));
  }
}

// Queued frames go out in order; a reply is signalled once its frame is
// written; the close item writes nothing (no bye), shuts the connection and
// leaves later items unwritten; the queue then refuses new ones.
TEST(HostWriter, WritesInOrderAndClosesWithoutAWord) {
  Pair pair;
  ASSERT_TRUE(pair.writer);
  auto [queue, receiving] = pavrel::testing::unbounded_writer_queue();
  auto [written, written_signal] = make_oneshot<std::monostate>();
  queue.send(WriterItem::Frame{control_frame(ControlMessage::HostLock{true})});
  queue.send(WriterItem::FrameWithReply{control_frame(ControlMessage::HostLock{false}), std::move(written)});
  queue.send(WriterItem::Close{});
  queue.send(WriterItem::Frame{control_frame(ControlMessage::Bye{"too late"})});
  std::thread writer(run_host_writer, std::move(receiving), std::move(*pair.writer));

  const Viewed viewed = read_all(*pair.viewer);
  const std::vector<ControlMessage> expected = {ControlMessage::HostLock{true}, ControlMessage::HostLock{false}};
  EXPECT_EQ(viewed.messages, expected);
  EXPECT_EQ(viewed.end, ConnectionError(ConnectionError::Closed{}));
  EXPECT_TRUE(written_signal.recv().has_value()) << "signalled after its write";
  writer.join();
  EXPECT_FALSE(queue.send(WriterItem::Frame{control_frame(ControlMessage::HostLock{true})}));
}

// A write that fails ends the writer; waiting senders see their reply
// channel closed, never signalled.
TEST(HostWriter, FailedWriteDropsRepliesUnsignalled) {
  struct Case {
    const char* name;
    std::function<void(Pair&)> break_it;
    std::size_t frames;
  };
  const Case cases[] = {
      {"the connection is already shut", [](Pair& p) { p.writer->shutdown(); }, 1},
      // A viewer that stops reading: the write time-out ends the writer.
      {"the viewer stops reading", [](Pair& p) { ASSERT_TRUE(p.writer->set_write_timeout(300ms).has_value()); }, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    ASSERT_TRUE(pair.writer);
    c.break_it(pair);
    auto [queue, receiving] = pavrel::testing::unbounded_writer_queue();
    auto [written, written_signal] = make_oneshot<std::monostate>();
    for (std::size_t i = 1; i < c.frames; ++i) {
      queue.send(WriterItem::Frame{encode_frame(FrameKind::Video, Bytes(1024 * 1024, 7))});
    }
    queue.send(WriterItem::FrameWithReply{control_frame(ControlMessage::HostLock{true}), std::move(written)});
    std::thread writer(run_host_writer, std::move(receiving), std::move(*pair.writer));
    EXPECT_EQ(written_signal.recv().error(), RecvError::Closed);
    writer.join();
    EXPECT_FALSE(queue.send(WriterItem::Close{}));
  }
}

}  // namespace
}  // namespace pavrel::host_reader_writer_test
