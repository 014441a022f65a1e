#pragma once
// The flow control of one video stream: how many bytes may be in flight
// towards the viewer and which bit rate the encoder aims at, steered by the
// viewer's acknowledgements. Plain functions of the state and the time, so
// that tables of cases test them without threads; the video thread and the
// session call them under the stream's "flow" lock.

#include <cstdint>
#include <deque>
#include <optional>

namespace pavrel {

// Microseconds on the session clock.
using FlowTime = std::uint64_t;

inline constexpr std::uint64_t kSentFrameLifetimeMicros = 10'000'000;
inline constexpr std::uint64_t kSampleWindowMicros = 5'000'000;
inline constexpr std::uint64_t kRatePeriodMicros = 1'000'000;
inline constexpr std::uint32_t kMinimumBitRate = 500'000;
inline constexpr std::uint64_t kMinimumInFlightLimit = 32'000;

// One frame sent and not yet acknowledged, with the flow's view at sending.
struct SentFrame {
  std::uint64_t pts = 0;
  std::uint64_t bytes = 0;
  FlowTime sent_at = 0;
  std::uint64_t delivered = 0;
  FlowTime delivered_time = 0;
  FlowTime first_sent_time = 0;
  bool held_back = false;
  bool operator==(const SentFrame&) const = default;
};

// A delivery rate seen at an acknowledgement, in bytes per second.
struct DeliverySample {
  FlowTime time = 0;
  double rate = 0;
};

struct StreamFlow {
  std::optional<FlowTime> delivered_time;
  std::optional<FlowTime> first_sent_time;
  std::optional<FlowTime> period_start;
  std::deque<SentFrame> sent_frames;
  std::deque<DeliverySample> samples;
  std::uint64_t delivered = 0;
  std::uint64_t acknowledged_in_period = 0;
  std::uint32_t bit_rate = 0;
  std::uint32_t max_bit_rate = 0;
  std::uint32_t congested_periods = 0;
  bool held_back = false;
  bool congested = false;

  // A fresh state for pictures of that even size: no history, both rates at
  // the size's ceiling.
  static StreamFlow for_size(std::uint32_t width, std::uint32_t height);
  // The picture size changed: the ceiling follows it and the rate comes
  // down to it when above; the history stays.
  void resize(std::uint32_t width, std::uint32_t height);
  // At most once a rate period: raises the rate by a tenth, or after the
  // second congested period in a row lowers it towards what was
  // acknowledged. True when the bit rate changed.
  bool update_rate(FlowTime now);
  // Whether a picture may go now; a held picture marks the flow held back
  // and congested, except while no delivery was ever measured.
  bool may_send(FlowTime now);
  // Records a frame about to be queued.
  void record_sent(std::uint64_t pts, std::uint64_t bytes, FlowTime now);
  // The viewer acknowledged the frame with that pts (and all before it).
  void record_ack(std::uint64_t pts, FlowTime now);
  // The bytes sent within the last 10 s and not acknowledged.
  [[nodiscard]] std::uint64_t in_flight(FlowTime now) const;
  // The in-flight limit the samples give, or nothing without samples.
  [[nodiscard]] std::optional<std::uint64_t> in_flight_limit() const;
};

// The encoder's ceiling for pictures of that even size: 6 bits a pixel,
// within [3,000,000, 40,000,000].
std::uint32_t bit_rate_ceiling(std::uint32_t width, std::uint32_t height);

// Drops the frames sent more than 10 s before now (exactly 10 s stays).
void prune_old_samples(std::deque<SentFrame>& frames, FlowTime now);

// Float to integer, truncating; NaN and negatives give 0, too large gives the
// largest value.
std::uint32_t saturate_u32(double value);
std::uint64_t saturate_u64(double value);

}  // namespace pavrel
