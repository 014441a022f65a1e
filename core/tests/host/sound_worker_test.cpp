#include "pavrel/core/host/sound_worker.hpp"

#include <gtest/gtest.h>
#include <opus/opus.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

#include "pavrel/base/queue.hpp"
#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

namespace pavrel::sound_worker_test {
namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 20s;  // only reached when something is broken

// A capture whose reads the test hands out one by one. Each read waits for
// the next scripted answer up to its time-out, as a real capture does.
struct Script {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::optional<std::vector<float>>> reads;
  int calls = 0;  // reads begun: once call n + 1 begins, pass n is finished
  bool alive = false;
  std::vector<std::chrono::milliseconds> timeouts;

  void push(std::optional<std::vector<float>> read) {
    {
      std::lock_guard lock(mutex);
      reads.push_back(std::move(read));
    }
    changed.notify_all();
  }
  // Waits until every scripted read was taken and the loop came back for
  // another, so everything read so far has been handled.
  bool wait_drained() {
    std::unique_lock lock(mutex);
    const int target = calls + static_cast<int>(reads.size()) + 1;
    return changed.wait_for(lock, kPatience, [&] { return calls >= target || (!alive && calls > 0); });
  }
  bool wait_dead() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, kPatience, [&] { return !alive; });
  }
};

class ScriptedSource : public SampleSource {
 public:
  explicit ScriptedSource(std::shared_ptr<Script> script) : script_(std::move(script)) {
    std::lock_guard lock(script_->mutex);
    script_->alive = true;
  }
  ~ScriptedSource() override {
    {
      std::lock_guard lock(script_->mutex);
      script_->alive = false;
    }
    script_->changed.notify_all();
  }
  ScriptedSource(const ScriptedSource&) = delete;
  ScriptedSource& operator=(const ScriptedSource&) = delete;

  std::optional<std::vector<float>> read(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(script_->mutex);
    ++script_->calls;
    script_->timeouts.push_back(timeout);
    script_->changed.notify_all();
    script_->changed.wait_for(lock, timeout, [&] { return !script_->reads.empty(); });
    if (script_->reads.empty()) return std::nullopt;
    auto read = std::move(script_->reads.front());
    script_->reads.pop_front();
    return read;
  }

 private:
  std::shared_ptr<Script> script_;
};

enum class Report { Started, Failed };

struct Harness {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  std::pair<Sender<SoundPacket>, Receiver<SoundPacket>> packets = make_channel<SoundPacket>();
  std::pair<Sender<std::pair<Report, std::string>>, Receiver<std::pair<Report, std::string>>> reports =
      make_channel<std::pair<Report, std::string>>();
  std::string capture_error;
  bool inbox_open = true;

  SoundStreamLinks links() {
    SoundStreamLinks l;
    l.capture = [script = script, error = capture_error]() -> std::expected<std::unique_ptr<SampleSource>, std::string> {
      if (!error.empty()) return std::unexpected(error);
      return std::make_unique<ScriptedSource>(script);
    };
    l.started = [to = reports.first, open = inbox_open] {
      if (!open) return false;
      return to.send({Report::Started, ""});
    };
    l.failed = [to = reports.first](std::string text) { to.send({Report::Failed, std::move(text)}); };
    l.send = [to = packets.first](SoundPacket p) { to.send(std::move(p)); };
    return l;
  }
  Report next_report() {
    auto r = reports.second.recv_until(std::chrono::steady_clock::now() + kPatience);
    EXPECT_TRUE(r.has_value());
    return r ? r->first : Report::Failed;
  }
  std::vector<SoundPacket> received() {
    std::vector<SoundPacket> out;
    while (auto p = packets.second.try_recv()) out.push_back(std::move(*p));
    return out;
  }
};

std::vector<float> loud(std::size_t frames) { return std::vector<float>(frames * kSoundFrameValues, 0.3F); }
std::vector<float> quiet(std::size_t frames) { return std::vector<float>(frames * kSoundFrameValues, 0.0F); }

TEST(SoundStream, SendsPacketsThatDecodeOnlyWhileSending) {
  Harness h;
  auto worker = start_sound_stream(5, h.links()).value();
  ASSERT_EQ(h.next_report(), Report::Started);

  // Not the sending stream yet: frames are counted, nothing leaves.
  h.script->push(loud(3));
  ASSERT_TRUE(h.script->wait_drained());
  EXPECT_TRUE(h.received().empty());

  // Taking over: the first packet carries the current count.
  worker.set_sending(true);
  auto read = loud(2);
  read.resize(read.size() + 480, 0.3F);
  h.script->push(read);          // two frames and a half
  h.script->push(std::nullopt);  // a read that found nothing
  h.script->push(quiet(2));      // completes the half with silence (audible), then a silent frame
  h.script->push(loud(1));
  ASSERT_TRUE(h.script->wait_drained());
  worker.stop();
  EXPECT_FALSE(h.script->alive) << "stopping ends the capture";

  const auto packets = h.received();
  std::vector<std::uint32_t> sequences;
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(kSoundRate, kSoundChannels, &error);
  ASSERT_EQ(error, OPUS_OK);
  std::vector<float> pcm(5760 * 2);
  for (const auto& p : packets) {
    EXPECT_EQ(p.stream_id, 5u);
    sequences.push_back(p.sequence);
    EXPECT_EQ(opus_decode_float(decoder, p.opus.data(), static_cast<opus_int32>(p.opus.size()), pcm.data(), 5760, 0),
              480);
  }
  opus_decoder_destroy(decoder);
  // 0 to 2 counted unsent; 3, 4 sent; the frame of half sound and half
  // silence is 5; then a silent frame (6, not sent) and a loud one, 7.
  EXPECT_EQ(sequences, (std::vector<std::uint32_t>{3, 4, 5, 7}));
  for (const auto t : h.script->timeouts) EXPECT_EQ(t, 10ms);
}

TEST(SoundStream, ANewWorkerCountsFromZero) {
  Harness h;
  {
    auto worker = start_sound_stream(1, h.links()).value();
    ASSERT_EQ(h.next_report(), Report::Started);
    worker.set_sending(true);
    h.script->push(loud(4));
    ASSERT_TRUE(h.script->wait_drained());
    worker.stop();
  }
  EXPECT_EQ(h.received().size(), 4u);
  auto again = start_sound_stream(1, h.links()).value();
  ASSERT_EQ(h.next_report(), Report::Started);
  again.set_sending(true);
  h.script->push(loud(1));
  ASSERT_TRUE(h.script->wait_drained());
  again.stop();
  const auto packets = h.received();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].sequence, 0u);
}

TEST(SoundStream, NanAndEmptyReadsNeitherCrashNorStopTheThread) {
  Harness h;
  auto worker = start_sound_stream(1, h.links()).value();
  ASSERT_EQ(h.next_report(), Report::Started);
  worker.set_sending(true);
  h.script->push(std::vector<float>(kSoundFrameValues, std::numeric_limits<float>::quiet_NaN()));
  h.script->push(std::vector<float>{});
  h.script->push(std::nullopt);
  h.script->push(loud(1));
  ASSERT_TRUE(h.script->wait_drained());
  worker.stop();
  const auto packets = h.received();
  ASSERT_FALSE(packets.empty());
  EXPECT_EQ(packets.back().sequence, 1u) << "the NaN frame was counted and the next one still sent";
}

TEST(SoundStream, ACaptureThatFailsReportsOnceAndNeverStarts) {
  Harness h;
  h.capture_error = "This window's sound can't be captured.";
  auto worker = start_sound_stream(1, h.links()).value();
  auto report = h.reports.second.recv_until(std::chrono::steady_clock::now() + kPatience);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->first, Report::Failed);
  EXPECT_EQ(report->second, "This window's sound can't be captured.");
  worker.stop();
  EXPECT_FALSE(h.reports.second.try_recv().has_value()) << "no started report follows";
  EXPECT_EQ(h.script->calls, 0);
}

TEST(SoundStream, AGoneSessionEndsTheThreadAndTheCapture) {
  Harness h;
  h.inbox_open = false;
  auto worker = start_sound_stream(1, h.links()).value();
  ASSERT_TRUE(h.script->wait_dead());
  worker.stop();
  EXPECT_EQ(h.script->calls, 0);
}

TEST(SoundStream, StoppingWithoutSoundReturnsAfterOnePass) {
  Harness h;
  auto worker = start_sound_stream(1, h.links()).value();
  ASSERT_EQ(h.next_report(), Report::Started);
  worker.stop();
  worker.stop();  // twice is harmless
  EXPECT_FALSE(h.script->alive);
}

TEST(SoundStream, DroppingTheWorkerStopsTheThread) {
  Harness h;
  {
    auto worker = start_sound_stream(1, h.links()).value();
    ASSERT_EQ(h.next_report(), Report::Started);
    SoundWorker moved = std::move(worker);
    EXPECT_FALSE(moved.sending());
  }
  EXPECT_FALSE(h.script->alive);
}

// A stream whose sound thread the system refuses gets the system's words
// back and nothing runs: no capture, no report.
TEST(SoundStream, ARefusedThreadGivesTheSystemsWordsAndCapturesNothing) {
  Harness h;
  testing::ScriptedThreadStarts starts(testing::ScriptedThreadStarts::Starters::this_thread);
  starts.refuse_next();
  auto worker = start_sound_stream(1, h.links());
  ASSERT_FALSE(worker.has_value());
  EXPECT_EQ(worker.error(), testing::ScriptedThreadStarts::refusal());
  EXPECT_FALSE(h.reports.second.try_recv().has_value());
  EXPECT_FALSE(h.script->alive);
  EXPECT_EQ(h.script->calls, 0);
}

}  // namespace
}  // namespace pavrel::sound_worker_test
