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
// beside them to show that cost. All are timed once their buffers are made: the pipeline's two
// and the bare ones are made (zeroed and faulted in) before the clock runs,
// as the pipeline's are when a portal opens, not per picture.
#include <benchmark/benchmark.h>
#include <opus/opus.h>
#include <pthread.h>
#include <time.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <set>
#include <thread>
#include <vector>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/core/pixels.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"
#include "pavrel/core/viewer/sound/sound_player.hpp"
#include "pavrel/testing/fake_h264_decoder.hpp"

namespace {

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

void BM_SoundPushAndRead(benchmark::State& state) {
  const auto packets = music_packets();
  auto player = *pavrel::SoundPlayer::create();
  std::vector<float> out(pavrel::kSoundFrameValues);
  for (int i = 0; i < 4; ++i) player->push_packet(packets[i]);
  std::size_t k = 4;
  for (auto _ : state) {
    player->push_packet(packets[k++ % kPackets]);
    player->read(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SoundPushAndRead);

void BM_BareOpusDecode(benchmark::State& state) {
  const auto packets = music_packets();
  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(48'000, 2, &error);
  std::vector<float> out(5'760 * 2);
  std::size_t k = 0;
  for (auto _ : state) {
    const auto& p = packets[k++ % kPackets];
    benchmark::DoNotOptimize(
        opus_decode_float(decoder, p.data(), static_cast<opus_int32>(p.size()), out.data(), 5'760, 0));
  }
  opus_decoder_destroy(decoder);
}
BENCHMARK(BM_BareOpusDecode);

pavrel::VideoPacket hd_packet(std::uint64_t pts) {
  pavrel::VideoPacket p;
  p.stream_id = 1;
  p.pts_micros = pts;
  p.width = 1920;
  p.height = 1080;
  p.key_frame = true;
  return p;
}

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
// wake-up of another thread with every picture.
class CountingWindow final : public pavrel::PortalWindowSink {
 public:
  bool post_picture_ready() override {
    bool reached = false;
    {
      std::lock_guard held(mutex_);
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

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pictures_ = 0;
  std::size_t awaited_ = 0;
};

void BM_PipelinePicture1080p(benchmark::State& state) {
  auto script = std::make_shared<pavrel::testing::FakeDecoderScript>();
  script->width = 1920;
  script->height = 1080;
  pavrel::LinkConfig config = pavrel::LinkConfig::create();
  auto link = pavrel::ViewerLink::create(pavrel::Address{"desk.local", 47900}, nullptr, std::move(config));
  auto portal = std::make_shared<pavrel::PortalHandle>(link->open_portal(1, 1.0));
  auto [to_pipeline, events] = pavrel::make_channel<pavrel::PortalEvent>();
  auto [window_sender, window_items] = pavrel::make_channel<pavrel::PortalWindowItem>();
  auto slot = std::make_shared<pavrel::PictureSlot>();
  auto window = std::make_shared<CountingWindow>();
  pavrel::VideoPipelineParts parts{std::move(events),
                                   portal,
                                   slot,
                                   std::move(window_sender),
                                   window,
                                   pavrel::testing::fake_decoder_factory(script),
                                   pavrel::system_clock()};
  auto thread = pavrel::start_thread(pavrel::run_video_pipeline_thread, std::move(parts));
  // Both buffers made before the clock runs.
  std::size_t pictures = 0;
  for (; pictures < 2; ++pictures) (void)to_pipeline.send(pavrel::PortalEvent::Video{hd_packet(pictures)});
  const bool warmed = window->wait_for_pictures(pictures);
  const std::size_t warm = pictures;
  if (!warmed) state.SkipWithError("the pipeline posted no picture");
  // The pipeline always finds the next packet waiting, as when packets come
  // faster than it converts them: four to sixteen pictures in flight,
  // refilled each time four are left, so that the pipeline still has three
  // to convert while this thread waits to be woken and run again on a busy
  // machine.
  constexpr std::size_t kFewest = 4;
  constexpr std::size_t kMost = 16;
  std::size_t posted = warm;
  const double cpu_before = thread_cpu_micros(thread);
  for (auto _ : state) {
    (void)to_pipeline.send(pavrel::PortalEvent::Video{hd_packet(pictures)});
    ++pictures;
    if (pictures - posted < kMost) continue;
    posted = pictures - kFewest;
    if (!window->wait_for_pictures(posted)) {
      state.SkipWithError("the pipeline stopped posting pictures");
      break;
    }
  }
  if (!state.error_occurred() && !window->wait_for_pictures(pictures)) {
    state.SkipWithError("the pipeline stopped posting pictures");
  }
  // The pipeline thread's own processor time per picture: beside the bare
  // loop's CPU time, what the path costs when the machine is shared and the
  // thread's wall time also counts the time others ran instead of it.
  const double cpu_micros = thread_cpu_micros(thread) - cpu_before;
  to_pipeline.close();
  thread.join();
  state.SetBytesProcessed(static_cast<std::int64_t>(pictures - warm) * 1920 * 1080 * 4);
  if (pictures > warm) state.counters["pipeline_cpu_us"] = cpu_micros / static_cast<double>(pictures - warm);
  // The pixel buffers the pictures went into: two when every replaced
  // picture's buffer was converted into again, more when the path made new
  // ones (and paid for their zeroing and page faults) while timed.
  const auto buffers = script->seen().buffers;
  state.counters["picture_buffers"] =
      static_cast<double>(std::set<const std::uint8_t*>(buffers.begin(), buffers.end()).size());
}
BENCHMARK(BM_PipelinePicture1080p)->UseRealTime();

// The bare conversion of the picture the fake decoder converts, into
// `buffers` buffers in turn, each made before the clock runs.
void bare_nv12_to_bgra(benchmark::State& state, std::size_t buffers) {
  std::vector<std::uint8_t> luma(1920 * 1080);
  for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(16 + i % 220);
  std::vector<std::uint8_t> chroma(1920 * 540, 128);
  std::vector<pavrel::Bytes> out(buffers);
  for (auto& buffer : out) (void)pavrel::nv12_to_bgra(buffer, 1920, 1080, luma, 1920, chroma, 1920);
  std::size_t pictures = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pavrel::nv12_to_bgra(out[pictures % buffers], 1920, 1080, luma, 1920, chroma, 1920));
    ++pictures;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(pictures) * 1920 * 1080 * 4);
}

void BM_BareNv12ToBgra1080p(benchmark::State& state) { bare_nv12_to_bgra(state, 1); }
BENCHMARK(BM_BareNv12ToBgra1080p)->UseRealTime();

void BM_BareNv12ToBgraTwoBuffers1080p(benchmark::State& state) { bare_nv12_to_bgra(state, 2); }
BENCHMARK(BM_BareNv12ToBgraTwoBuffers1080p)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
