// The sending of fetched files on a clock moved by hand: the viewer's
// answers, slow and failing opens, chunking, hashing, locks, and the
// report every way a sending ends. The test plays the session's writer.

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/files/file_sender.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <thread>

#include "pavrel/proto/control_message.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/patience.hpp"
#include "pavrel/testing/scripted_platform.hpp"

namespace pavrel::file_sender_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using CM = ControlMessage;

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

// What the writer was given: a control message, or a FileData frame's size.
struct Written {
  std::optional<ControlMessage> message;
  std::size_t data = 0;
};

struct Fixture {
  // First: joined last, once the test's ends of every channel are gone.
  OwnedThreads threads{"file sending"};
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<testing::ScriptedPlatform> platform = std::make_shared<testing::ScriptedPlatform>(clock, "Desk");
  testing::ActivityRecorder recorder;
  std::optional<std::pair<WriterSender, WriterReceiver>> writer = pavrel::testing::unbounded_writer_queue();
  std::vector<OneshotSender<std::monostate>> unanswered;  // writes held back by the test

  FileSending sending(std::chrono::nanoseconds open_timeout = 60s) {
    return FileSending{writer->first, "Desk", open_timeout, platform, recorder.callback(), clock};
  }
  FileSender start(std::vector<fs::path> paths, std::chrono::nanoseconds open_timeout = 60s) {
    auto sender = start_file_sender(std::move(paths), sending(open_timeout), threads);
    writer->first = pavrel::testing::unbounded_writer_queue().first;  // only the sending keeps the queue open
    return std::move(sender).value();
  }

  // The next item the sending queued; a FileData frame is reported written
  // unless the test holds writes back.
  Written next(bool hold = false) {
    auto item = writer->second.recv_until(std::chrono::steady_clock::now() + 60s);
    EXPECT_TRUE(item.has_value());
    if (!item) return {};
    Written written;
    std::visit(
        [&](auto& value) {
          using V = std::decay_t<decltype(value)>;
          Bytes bytes;
          if constexpr (std::is_same_v<V, WriterItem::Close>) {
            ADD_FAILURE() << "a close";
            return;
          } else if constexpr (std::is_same_v<V, WriterItem::Latest>) {
            ADD_FAILURE() << "a frame made as it is written";
            return;
          } else {
            bytes = value.bytes;
          }
          auto frame = decode_frame(bytes);
          EXPECT_TRUE(frame && std::holds_alternative<Frame>(*frame));
          const auto& f = std::get<Frame>(*frame);
          if (f.kind == static_cast<std::uint8_t>(FrameKind::Control)) {
            written.message = decode_control_message(f.payload).value();
          } else {
            EXPECT_EQ(f.kind, static_cast<std::uint8_t>(FrameKind::FileData));
            written.data = f.payload.size();
          }
          if constexpr (std::is_same_v<V, WriterItem::FrameWithReply>) {
            if (hold) {
              unanswered.push_back(std::move(value.written));
            } else {
              (void)std::move(value.written).send(std::monostate{});
            }
          }
        },
        item->value());
    return written;
  }
  ControlMessage next_message() {
    Written written = next();
    EXPECT_TRUE(written.message.has_value()) << "a FileData frame of " << written.data;
    return written.message.value_or(CM::FileAccepted{});
  }
  HostActivity::Files report() {
    EXPECT_TRUE(recorder.wait_for(1));
    const auto all = recorder.activities();
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return {};
    return *all.front().get_if<HostActivity::Files>();
  }
  // Once n waits sleep on the clock.
  ::testing::AssertionResult until_waiting(std::size_t n) const {
    if (clock->wait_for_waiters(n, testing::kPatience)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "gave up waiting for " << n << " waits to sleep on the clock";
  }
};

// Every file of the offer goes in chunks of 256 KiB, the last one of a file
// shorter, an empty file as its end alone, each end with the file's hash.
TEST(FileSender, SendsEachFileInChunksWithItsHash) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> frames;
  };
  const Case cases[] = {
      {"empty", 0, {}},
      {"one byte", 1, {1}},
      {"one chunk exactly", 262'144, {262'144}},
      {"one byte over", 262'145, {262'144, 1}},
      {"two and a bit", 600'000, {262'144, 262'144, 75'712}},
  };
  for (const auto& c : cases) {
    Fixture f;
    const Bytes contents = pattern(c.size);
    f.platform->set_open("/host/a.bin", testing::ScriptedOpen{std::nullopt, contents, 0ns, std::nullopt});
    f.platform->set_open("/host/b.txt", testing::ScriptedOpen{std::nullopt, Bytes{'h', 'i'}, 0ns, std::nullopt});
    FileSender sender = f.start({"/host/a.bin", "/host/b.txt"});
    EXPECT_FALSE(sender.done()) << c.name;
    sender.pass(OfferAnswer::Accepted{});
    std::vector<std::size_t> frames;
    Written written = f.next();
    for (; !written.message; written = f.next()) frames.push_back(written.data);
    EXPECT_EQ(frames, c.frames) << c.name;
    EXPECT_EQ(written.message, ControlMessage(CM::FileEnd{sha256_text(contents)})) << c.name;
    sender.pass(OfferAnswer::Saved{});
    EXPECT_EQ(f.next().data, 2u) << c.name;
    EXPECT_EQ(f.next_message(), ControlMessage(CM::FileEnd{sha256_text(Bytes{'h', 'i'})})) << c.name;
    sender.pass(OfferAnswer::Saved{});
    EXPECT_EQ(f.report(), (HostActivity::Files{TransferDirection::sent, 2, c.size + 2, std::nullopt})) << c.name;
    EXPECT_TRUE(sender.done()) << c.name;
    EXPECT_FALSE(f.writer->second.try_recv().has_value()) << c.name;
  }
}

// A file that takes 1.5 s to open is announced once and still sent when it
// opens within the open time-out; with a time-out of 1 s the first wait is
// the whole second and the file fails at once after its notice.
TEST(FileSender, SlowOpensAreAnnouncedOnceAndBoundedByTheOpenTimeout) {
  const std::string waiting = "Desk is taking a while to open \u201cslow.bin\u201d. It may still be fetching it from the cloud.";
  {
    Fixture f;
    const Bytes contents = pattern(10);
    f.platform->set_open("/host/slow.bin", testing::ScriptedOpen{std::nullopt, contents, 59s, std::nullopt});
    FileSender sender = f.start({"/host/slow.bin"});
    sender.pass(OfferAnswer::Accepted{});
    ASSERT_TRUE(f.until_waiting(2));  // the sending's first wait and the slow open
    f.clock->advance(1499ms);
    ASSERT_TRUE(f.until_waiting(2));
    EXPECT_TRUE(f.writer->second.try_recv().error() == RecvError::Empty);  // not yet slow
    f.clock->advance(1ms);
    EXPECT_EQ(f.next_message(), ControlMessage(CM::FileWaiting{waiting}));
    ASSERT_TRUE(f.until_waiting(2));
    f.clock->advance(57500ms);  // opened 59 s after it began: within the minute
    EXPECT_EQ(f.next().data, 10u);
    EXPECT_EQ(f.next_message(), ControlMessage(CM::FileEnd{sha256_text(contents)}));
    sender.pass(OfferAnswer::Saved{});
    EXPECT_EQ(f.report(), (HostActivity::Files{TransferDirection::sent, 1, 10, std::nullopt}));
  }
  {
    Fixture f;
    f.platform->set_open("/host/slow.bin", testing::ScriptedOpen{std::nullopt, pattern(10), 5s, std::nullopt});
    FileSender sender = f.start({"/host/slow.bin", "/host/never.bin"}, 1s);
    sender.pass(OfferAnswer::Accepted{});
    ASSERT_TRUE(f.until_waiting(2));
    f.clock->advance(1s);
    EXPECT_EQ(f.next_message(), ControlMessage(CM::FileWaiting{waiting}));
    EXPECT_EQ(f.next_message(), ControlMessage(CM::FileFailed{"slow.bin took too long to open."}));
    EXPECT_EQ(f.report(), (HostActivity::Files{TransferDirection::sent, 0, 0, "slow.bin took too long to open."}));
    f.clock->advance(10s);  // the late open ends; its file is dropped
    EXPECT_TRUE(f.platform->wait_for_calls("open_file", 1));
    EXPECT_EQ(f.platform->calls("open_file").size(), 1u);
  }
}

// The host's own failures: the viewer gets fileFailed with the reason, the
// files after it are never opened, and the report counts what was kept.
TEST(FileSender, HostFailuresSendFileFailedAndStop) {
  struct Case {
    const char* name;
    testing::ScriptedOpen second;
    bool lock_at_second = false;
    std::string reason;
    std::size_t data_before_failure = 0;
  };
  const Case cases[] = {
      {"the second won't open", {"Access is denied.", std::nullopt, 0ns, std::nullopt}, false, "b.bin can't be read."},
      {"the second can't be read", {std::nullopt, pattern(300'000), 0ns, 262'144}, false, "b.bin can't be read.",
       262'144},
      {"locked before the second", {std::nullopt, pattern(5), 0ns, std::nullopt}, true, "Desk was locked."},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.platform->set_open("/host/a.bin", testing::ScriptedOpen{std::nullopt, pattern(7), 0ns, std::nullopt});
    f.platform->set_open("/host/b.bin", c.second);
    f.platform->set_open("/host/c.bin", testing::ScriptedOpen{std::nullopt, pattern(7), 0ns, std::nullopt});
    FileSender sender = f.start({"/host/a.bin", "/host/b.bin", "/host/c.bin"});
    sender.pass(OfferAnswer::Accepted{});
    EXPECT_EQ(f.next().data, 7u) << c.name;
    EXPECT_TRUE(f.next_message().is<CM::FileEnd>()) << c.name;
    if (c.lock_at_second) f.platform->set_locked(true);
    sender.pass(OfferAnswer::Saved{});
    std::size_t data = 0;
    Written written = f.next();
    for (; !written.message; written = f.next()) data += written.data;
    EXPECT_EQ(data, c.data_before_failure) << c.name;
    EXPECT_EQ(written.message, ControlMessage(CM::FileFailed{c.reason})) << c.name;
    EXPECT_EQ(f.report(), (HostActivity::Files{TransferDirection::sent, 1, 7 + c.data_before_failure, c.reason}))
        << c.name;
    EXPECT_EQ(f.platform->calls("open_file").size(), 2u) << c.name;
    EXPECT_FALSE(f.writer->second.try_recv().has_value()) << c.name;
  }
}

// How the viewer's answers end a sending; none of these sends fileFailed.
TEST(FileSender, TheViewersAnswersEndTheSending) {
  enum class Step { before_accepting, during_a_chunk, after_the_end };
  struct Case {
    const char* name;
    Step step;
    std::optional<OfferAnswer> answer;  // none: the session drops its sender
    HostActivity::Files report;
  };
  const std::string went = "The viewer went before the files arrived.";
  const std::string untaken = "The viewer didn't take the offer.";
  const Case cases[] = {
      {"refused", Step::before_accepting, OfferAnswer::Refused{"No room."},
       {TransferDirection::sent, 0, 0, "No room."}},
      {"the session ended", Step::before_accepting, std::nullopt, {TransferDirection::sent, 0, 0, untaken}},
      {"saved before accepting", Step::before_accepting, OfferAnswer::Saved{},
       {TransferDirection::sent, 0, 0, untaken}},
      {"refused during a chunk", Step::during_a_chunk, OfferAnswer::Refused{"Stopped."},
       {TransferDirection::sent, 0, 262'144, "Stopped."}},
      {"failed after the end", Step::after_the_end, OfferAnswer::Refused{"The disk is full."},
       {TransferDirection::sent, 0, 300'000, "The disk is full."}},
      {"accepted again after the end", Step::after_the_end, OfferAnswer::Accepted{},
       {TransferDirection::sent, 0, 300'000, went}},
      {"the session ended after the end", Step::after_the_end, std::nullopt, {TransferDirection::sent, 0, 300'000, went}},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.platform->set_open("/host/a.bin", testing::ScriptedOpen{std::nullopt, pattern(300'000), 0ns, std::nullopt});
    std::optional<FileSender> sender = f.start({"/host/a.bin"});
    auto answer = [&] {
      if (c.answer) {
        sender->pass(*c.answer);
      } else {
        sender.reset();
      }
    };
    if (c.step == Step::before_accepting) {
      answer();
    } else {
      sender->pass(OfferAnswer::Accepted{});
      if (c.step == Step::during_a_chunk) {
        EXPECT_EQ(f.next(true).data, 262'144u) << c.name;
        answer();
        (void)std::move(f.unanswered.front()).send(std::monostate{});
      } else {
        EXPECT_EQ(f.next().data, 262'144u) << c.name;
        EXPECT_EQ(f.next().data, 300'000u - 262'144u) << c.name;
        EXPECT_TRUE(f.next_message().is<CM::FileEnd>()) << c.name;
        answer();
      }
    }
    EXPECT_EQ(f.report(), c.report) << c.name;
    // Nothing more went to the viewer: no fileFailed, no further chunk.
    EXPECT_FALSE(f.writer->second.try_recv().has_value()) << c.name;
    if (sender) {
      EXPECT_TRUE(sender->done()) << c.name;
      sender->pass(OfferAnswer::Saved{});  // too late: dropped
    }
  }
}

// A writer that has ended, or a write that failed, ends the sending without
// another word to the viewer: no further chunk, no fileEnd, and no
// fileFailed for a read of the next chunk that failed while the first was
// being written (the chunk that never arrived outranks it).
TEST(FileSender, AChunkThatCannotBeWrittenEndsTheSending) {
  struct Case {
    const char* name;
    bool writer_gone;
    std::size_t size;
    std::optional<std::uint64_t> read_fails_after;
  };
  const Case cases[] = {
      {"the writer has ended", true, 300'000, std::nullopt},
      {"the write failed as the next chunk was read", false, 300'000, std::nullopt},
      {"the write failed as the next read failed", false, 300'000, 262'144},
      {"the write of the last whole chunk failed", false, 262'144, std::nullopt},
      {"the write of a short last chunk failed", false, 1'000, std::nullopt},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.platform->set_open("/host/a.bin", testing::ScriptedOpen{std::nullopt, pattern(c.size), 0ns, c.read_fails_after});
    FileSender sender = f.start({"/host/a.bin"});
    if (c.writer_gone) f.writer.reset();
    sender.pass(OfferAnswer::Accepted{});
    if (!c.writer_gone) {
      EXPECT_EQ(f.next(true).data, std::min<std::size_t>(c.size, kFileChunkSize)) << c.name;
      f.unanswered.clear();  // the write failed: the reply is dropped unsent
    }
    EXPECT_EQ(f.report(),
              (HostActivity::Files{TransferDirection::sent, 0, 0, "The viewer went before the files arrived."}))
        << c.name;
    if (!c.writer_gone) {
      EXPECT_FALSE(f.writer->second.try_recv().has_value()) << c.name;
    }
  }
}

}  // namespace
}  // namespace pavrel::file_sender_test
