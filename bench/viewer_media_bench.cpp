// The viewer's media paths against the least they must cost. Sound: one
// 10 ms packet through SoundPlayer::push_packet and a 10 ms read, against a
// bare opus_decode_float of the same packets (goal: at least 0.9 times its
// rate). Video: one 1920 × 1080 picture through the pipeline thread, with
// the decoder's real nv12_to_bgra, against the bare conversion into two
// buffers in turn (goal: at least 0.95 times its rate). Two, because that is
// the least the path can do: the window may be painting the last picture
// while the next is converted, so the next goes into the buffer of the
// picture before (written two pictures ago), never into the one on show.
// One buffer rewritten in place stays in the caches between pictures; two
// in turn do not, which cost the bare conversion a tenth to a fifth of its
// rate when this was written: the bare conversion into one buffer stays
// beside them to show that cost. All are timed once their buffers are
// made: the pipeline's two and the bare ones are made (zeroed and faulted
// in) before the clock runs, as the pipeline's are when a portal opens, not
// per picture. The goals are read from the benchmarks that time each path
// and its limit in turns (BM_SoundVsBareInTurns, and
// BM_PipelineVsBareInTurns1080p on one processor); the others stay for the
// absolute times.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <opus/opus.h>
#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <array>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "in_turns.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/core/pixels.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/testing/fake_h264_decoder.hpp"

namespace {

// glibc serves a block of a picture's size from a mapping of its own only
// until the process frees such a block; its threshold then rises and later
// pictures come from its heap, at other offsets from the cache lines and
// pages. Which of the two a benchmark's buffers got depended on the
// benchmarks that ran before it in this program, and that alone moved the
// pipeline's time over the bare conversion's by 4-5 %. With the threshold
// fixed, every picture buffer here is a mapping of its own, whatever ran
// before.
[[maybe_unused]] const bool fixed_mmap_threshold = mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1;

constexpr std::size_t kPackets = 100;  // one second, replayed

std::vector<pavrel::Bytes> music_packets() {
  auto encoder = pavrel::new_opus_encoder();
  std::vector<pavrel::Bytes> packets;
  std::vector<float> frame(pavrel::kSoundFrameValues);
  std::size_t n = 0;
  for (std::size_t p = 0; p < kPackets && encoder; ++p) {
    for (std::size_t i = 0; i < pavrel::kSoundFrameSamples; ++i, ++n) {
      const double t = static_cast<double>(n) / pavrel::kSoundRate;
      frame[2 * i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * 440 * t));
      frame[2 * i + 1] = static_cast<float>(0.2 * std::sin(2 * std::numbers::pi * 660 * t));
    }
    packets.push_back(*encoder->encode(frame));
  }
  return packets;
}

// The player as a portal's playback drives it: one packet pushed, one frame
// read, four packets already waiting.
class PlayerTurns {
 public:
  explicit PlayerTurns(const std::vector<pavrel::Bytes>& packets) {
    if (auto made = pavrel::SoundPlayer::create()) player_ = std::move(*made);
    for (std::size_t i = 0; player_ && i < kAhead && i < packets.size(); ++i) player_->push_packet(packets[i]);
  }
  static constexpr std::size_t kAhead = 4;
  explicit operator bool() const { return player_ != nullptr; }
  void once(const pavrel::Bytes& packet) {
    player_->push_packet(packet);
    player_->read(out_);
    benchmark::DoNotOptimize(out_.data());
  }

 private:
  std::shared_ptr<pavrel::SoundPlayer> player_;
  std::vector<float> out_ = std::vector<float>(pavrel::kSoundFrameValues);
};

// libopus alone, decoding into a buffer of the longest frame.
class BareDecode {
 public:
  BareDecode() {
    int error = 0;
    decoder_ = opus_decoder_create(48'000, 2, &error);
  }
  ~BareDecode() {
    if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
  }
  BareDecode(const BareDecode&) = delete;
  BareDecode& operator=(const BareDecode&) = delete;
  explicit operator bool() const { return decoder_ != nullptr; }
  void once(const pavrel::Bytes& packet) {
    benchmark::DoNotOptimize(opus_decode_float(decoder_, packet.data(), static_cast<opus_int32>(packet.size()),
                                               out_.data(), kLongestFrame, 0));
  }

 private:
  static constexpr int kLongestFrame = 5'760;
  OpusDecoder* decoder_ = nullptr;
  std::vector<float> out_ = std::vector<float>(kLongestFrame * 2);
};

void BM_SoundPushAndRead(benchmark::State& state) {
  const auto packets = music_packets();
  PlayerTurns player(packets);
  if (!player || packets.size() < kPackets) return state.SkipWithError("no player or no packets");
  std::size_t k = PlayerTurns::kAhead;
  for (auto _ : state) player.once(packets[k++ % kPackets]);
}
BENCHMARK(BM_SoundPushAndRead);

void BM_BareOpusDecode(benchmark::State& state) {
  const auto packets = music_packets();
  BareDecode bare;
  if (!bare || packets.size() < kPackets) return state.SkipWithError("no decoder or no packets");
  std::size_t k = 0;
  for (auto _ : state) bare.once(packets[k++ % kPackets]);
}
BENCHMARK(BM_BareOpusDecode);

// The two above in turns, one of each per iteration, each timed on its own:
// one after the other they measured the machine's speed of the moment as
// much as the path (the same code gave 0.7 to 0.97 of the limit), and in
// turns both see the same processor at the same time. `speed_vs_bare` is the
// bare decode's time over the player's.
void BM_SoundVsBareInTurns(benchmark::State& state) {
  const auto packets = music_packets();
  PlayerTurns player(packets);
  BareDecode bare;
  if (!player || !bare || packets.size() < kPackets) return state.SkipWithError("no player, decoder or packets");
  pavrel::bench::TimesInTurns times;
  std::size_t k = PlayerTurns::kAhead;
  for (auto _ : state) {
    const auto& p = packets[k++ % kPackets];
    times.time_ours([&] { player.once(p); });
    times.time_limit([&] { bare.once(p); });
  }
  times.report(state, "speed_vs_bare");
}
BENCHMARK(BM_SoundVsBareInTurns);

// The processor time a thread has had so far, in microseconds.
double thread_cpu_micros(std::thread& thread) {
  clockid_t clock{};
  timespec now{};
  if (pthread_getcpuclockid(thread.native_handle(), &clock) != 0 || clock_gettime(clock, &now) != 0) return 0;
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The portal's window for the benchmark: counts the pictures posted and
// wakes the waiting side only when the count it waits for is reached. The
// link never waits for the window; the benchmark does only to keep a bound
// on the packets queued, and that must not cost the pipeline's thread a
// wake-up of another thread with every picture. It also keeps when each of
// the last pictures was posted, on the pipeline's thread, so that a span of
// pictures can be timed without the waiting side's wake-up in it.
class CountingWindow final : public pavrel::PortalWindowSink {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kTimesKept = 64;

  bool post_picture_ready() override {
    const auto now = Clock::now();
    bool reached = false;
    {
      std::lock_guard held(mutex_);
      posted_at_[pictures_ % kTimesKept] = now;
      reached = ++pictures_ == awaited_;
    }
    if (reached) changed_.notify_one();
    return true;
  }
  bool post_items_queued() override { return true; }
  // Bounded: a pipeline that stopped posting ends the benchmark with an error.
  bool wait_for_pictures(std::size_t count) {
    std::unique_lock held(mutex_);
    awaited_ = count;
    const bool reached = changed_.wait_for(held, std::chrono::seconds(30), [&] { return pictures_ >= count; });
    awaited_ = 0;
    return reached;
  }
  // When the picture numbered `picture` (from 1) was posted; one of the last
  // kTimesKept only.
  Clock::time_point posted_at(std::size_t picture) {
    std::lock_guard held(mutex_);
    return posted_at_[(picture - 1) % kTimesKept];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pictures_ = 0;
  std::size_t awaited_ = 0;
  std::array<Clock::time_point, kTimesKept> posted_at_{};
};

// A portal's video pipeline thread with the fake decoder's 1080p pictures,
// its two picture buffers made (the first two pictures shown) before any
// clock runs, as when a portal opens.
struct PipelineRig {
  std::shared_ptr<pavrel::testing::FakeDecoderScript> script = std::make_shared<pavrel::testing::FakeDecoderScript>();
  std::shared_ptr<pavrel::ViewerLink> link =
      pavrel::ViewerLink::create(pavrel::Address{"desk.local", 47900}, nullptr, pavrel::LinkConfig::create());
  std::pair<pavrel::PortalEventSender, pavrel::PortalEventReceiver> events =
      pavrel::make_portal_event_queue(pavrel::ViewerBounds{}.portal_queue);
  pavrel::PortalEventSender& to_pipeline = events.first;
  // Kept open for as long as the pipeline runs, as the portal's window keeps it.
  std::pair<pavrel::PortalWindowSender, pavrel::PortalWindowReceiver> window_items =
      pavrel::make_portal_window_queue(pavrel::ViewerBounds{}.window_items);
  std::shared_ptr<CountingWindow> window = std::make_shared<CountingWindow>();
  std::thread thread;
  std::size_t sent = 0;
  bool warmed = false;

  PipelineRig() {
    script->width = 1920;
    script->height = 1080;
    auto portal = std::make_shared<pavrel::PortalHandle>(link->open_portal(1, 1.0));
    pavrel::VideoPipelineParts parts{std::move(events.second),
                                     portal,
                                     std::make_shared<pavrel::PictureSlot>(),
                                     std::move(window_items.first),
                                     window,
                                     pavrel::testing::fake_decoder_factory(script),
                                     pavrel::system_clock()};
    thread = pavrel::start_thread(pavrel::run_video_pipeline_thread, std::move(parts));
    send();
    send();
    warmed = window->wait_for_pictures(sent);
  }
  ~PipelineRig() {
    to_pipeline.close();
    thread.join();
  }
  PipelineRig(const PipelineRig&) = delete;
  PipelineRig& operator=(const PipelineRig&) = delete;

  void send() {
    pavrel::VideoPacket p;
    p.stream_id = 1;
    p.pts_micros = sent++;
    p.width = 1920;
    p.height = 1080;
    p.key_frame = true;
    (void)to_pipeline.send(pavrel::PortalEvent::Video{std::move(p)});
  }
  // The pixel buffers the pictures went into: two when every replaced
  // picture's buffer was converted into again, more when the path made new
  // ones (and paid for their zeroing and page faults) while timed.
  [[nodiscard]] double picture_buffers() const {
    const auto buffers = script->seen().buffers;
    return static_cast<double>(std::set<const std::uint8_t*>(buffers.begin(), buffers.end()).size());
  }
};

void BM_PipelinePicture1080p(benchmark::State& state) {
  PipelineRig rig;
  if (!rig.warmed) state.SkipWithError("the pipeline posted no picture");
  const std::size_t warm = rig.sent;
  // The pipeline always finds the next packet waiting, as when packets come
  // faster than it converts them: four to sixteen pictures in flight,
  // refilled each time four are left, so that the pipeline still has three
  // to convert while this thread waits to be woken and run again on a busy
  // machine.
  constexpr std::size_t kFewest = 4;
  constexpr std::size_t kMost = 16;
  std::size_t posted = warm;
  const double cpu_before = thread_cpu_micros(rig.thread);
  for (auto _ : state) {
    rig.send();
    if (rig.sent - posted < kMost) continue;
    posted = rig.sent - kFewest;
    if (!rig.window->wait_for_pictures(posted)) {
      state.SkipWithError("the pipeline stopped posting pictures");
      break;
    }
  }
  if (!state.error_occurred() && !rig.window->wait_for_pictures(rig.sent)) {
    state.SkipWithError("the pipeline stopped posting pictures");
  }
  // The pipeline thread's own processor time per picture: beside the bare
  // loop's CPU time, what the path costs when the machine is shared and the
  // thread's wall time also counts the time others ran instead of it.
  const double cpu_micros = thread_cpu_micros(rig.thread) - cpu_before;
  const std::size_t pictures = rig.sent - warm;
  state.SetBytesProcessed(static_cast<std::int64_t>(pictures) * 1920 * 1080 * 4);
  if (pictures > 0) state.counters["pipeline_cpu_us"] = cpu_micros / static_cast<double>(pictures);
  state.counters["picture_buffers"] = rig.picture_buffers();
}
BENCHMARK(BM_PipelinePicture1080p)->UseRealTime();

// The bare conversion of the picture the fake decoder converts, into
// `count` buffers in turn, each made before any clock runs.
class BareConversion {
 public:
  explicit BareConversion(std::size_t count) : out_(count) {
    for (std::size_t i = 0; i < luma_.size(); ++i) luma_[i] = static_cast<std::uint8_t>(16 + i % 220);
    for (auto& buffer : out_) (void)pavrel::nv12_to_bgra(buffer, 1920, 1080, luma_, 1920, chroma_, 1920);
  }
  bool convert() {
    return pavrel::nv12_to_bgra(out_[pictures_++ % out_.size()], 1920, 1080, luma_, 1920, chroma_, 1920);
  }

 private:
  std::vector<std::uint8_t> luma_ = std::vector<std::uint8_t>(1920 * 1080);
  std::vector<std::uint8_t> chroma_ = std::vector<std::uint8_t>(1920 * 540, 128);
  std::vector<pavrel::Bytes> out_;
  std::size_t pictures_ = 0;
};

void bare_nv12_to_bgra(benchmark::State& state, std::size_t buffers) {
  BareConversion bare(buffers);
  for (auto _ : state) benchmark::DoNotOptimize(bare.convert());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 1920 * 1080 * 4);
}

void BM_BareNv12ToBgra1080p(benchmark::State& state) { bare_nv12_to_bgra(state, 1); }
BENCHMARK(BM_BareNv12ToBgra1080p)->UseRealTime();

void BM_BareNv12ToBgraTwoBuffers1080p(benchmark::State& state) { bare_nv12_to_bgra(state, 2); }
BENCHMARK(BM_BareNv12ToBgraTwoBuffers1080p)->UseRealTime();

// The processors this process may run on.
std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus;
}

bool pin(pthread_t thread, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return pthread_setaffinity_np(thread, sizeof set, &set) == 0;
}

// The bare conversion into two buffers in turn on a thread of its own, so
// that it can be held to the processor the pipeline's thread is held to.
// Each request converts that many pictures and answers the time of all but
// the first.
class BareConverterThread {
 public:
  using Clock = std::chrono::steady_clock;

  BareConverterThread() {
    thread_ = pavrel::start_thread(
        [requests = std::move(requests_.second), answers = std::move(answers_.first)]() mutable {
          BareConversion bare(2);
          while (auto count = requests.recv()) {
            benchmark::DoNotOptimize(bare.convert());
            const auto start = Clock::now();
            for (std::size_t i = 1; i < *count; ++i) benchmark::DoNotOptimize(bare.convert());
            if (!answers.send(Clock::now() - start)) return;
          }
        });
  }
  ~BareConverterThread() {
    requests_.first.close();
    thread_.join();
  }
  BareConverterThread(const BareConverterThread&) = delete;
  BareConverterThread& operator=(const BareConverterThread&) = delete;

  std::thread& thread() { return thread_; }
  std::optional<Clock::duration> convert(std::size_t count) {
    if (!requests_.first.send(count)) return std::nullopt;
    auto answer = answers_.second.recv();
    return answer ? std::optional(*answer) : std::nullopt;
  }

 private:
  std::pair<pavrel::Sender<std::size_t>, pavrel::Receiver<std::size_t>> requests_ = pavrel::make_channel<std::size_t>();
  std::pair<pavrel::Sender<Clock::duration>, pavrel::Receiver<Clock::duration>> answers_ =
      pavrel::make_channel<Clock::duration>();
  std::thread thread_;
};

// The pipeline and its limit, the bare conversion into two buffers in turn,
// timed in turns: each iteration sends a block of pictures through the
// pipeline, then has as many converted bare. Timed one after the other,
// minutes apart, they measured this machine's speed of the moment as much
// as the path (the same code gave 0.63 to 1.06 of the limit); and the same
// conversion takes from 220 to 510 µs depending on the processor it runs on
// here, so the two are held to one processor, and this thread, which only
// sends and waits, to the others. Only the pictures after a block's first
// are timed, on both sides and on their own thread: the pipeline's span runs
// from its first picture's post to its last's, so neither the wake-up that
// starts a block nor the one that reports its end is in it, and the bare side
// leaves out its first conversion, whose input the block before pushed out
// of the caches, as it did the pipeline's. `speed_vs_bare` is the limit's
// time per picture over the pipeline's.
void BM_PipelineVsBareInTurns1080p(benchmark::State& state) {
  constexpr std::size_t kBlock = 16;
  const auto cpus = allowed_cpus();
  PipelineRig rig;
  BareConverterThread bare;
  if (!rig.warmed) state.SkipWithError("the pipeline posted no picture");
  // On one processor alone nothing is held: this thread then shares it.
  if (cpus.size() >= 2) {
    const std::vector<int> shared{cpus.back()};
    const std::vector<int> others(cpus.begin(), cpus.end() - 1);
    if (!pin(rig.thread.native_handle(), shared) || !pin(bare.thread().native_handle(), shared) ||
        !pin(pthread_self(), others)) {
      state.SkipWithError("couldn't hold the threads to their processors");
    }
  }
  pavrel::bench::TimesInTurns times;
  // One block of each, then the timed ones.
  const auto turn = [&](bool timed) {
    // All of a block is queued well before its first picture is converted,
    // so the pipeline never waits for a packet inside the span.
    const std::size_t first = rig.sent + 1;
    for (std::size_t i = 0; i < kBlock; ++i) rig.send();
    if (!rig.window->wait_for_pictures(rig.sent)) {
      state.SkipWithError("the pipeline stopped posting pictures");
      return false;
    }
    const auto bare_time = bare.convert(kBlock);
    if (!bare_time) {
      state.SkipWithError("the bare conversion's thread ended");
      return false;
    }
    if (timed) {
      times.ours += rig.window->posted_at(rig.sent) - rig.window->posted_at(first);
      times.limit += *bare_time;
    }
    return true;
  };
  const bool warm = !state.error_occurred() && turn(false);
  for (auto _ : state) {
    if (!warm || !turn(true)) break;
  }
  if (cpus.size() >= 2) (void)pin(pthread_self(), cpus);
  times.report(state, "speed_vs_bare");
  if (times.ours.count() > 0) {
    const double timed = static_cast<double>(state.iterations() * (kBlock - 1));
    state.counters["pipeline_us"] = std::chrono::duration<double, std::micro>(times.ours).count() / timed;
    state.counters["limit_us"] = std::chrono::duration<double, std::micro>(times.limit).count() / timed;
  }
  state.counters["picture_buffers"] = rig.picture_buffers();
}
// A fixed count: the few iterations that a short minimum time gives a
// benchmark this long would be mostly the first blocks after the threads
// were moved to their processor.
BENCHMARK(BM_PipelineVsBareInTurns1080p)->UseRealTime()->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
