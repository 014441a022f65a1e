#include "pavrel/core/host/stream_flow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pavrel {
namespace {

// The best rate of the samples within 5 s of the newest one; 0 without any.
double best_rate(const std::deque<DeliverySample>& samples) {
  if (samples.empty()) return 0;
  const FlowTime newest = samples.back().time;
  double best = 0;
  for (const auto& s : samples) {
    if (newest - s.time <= kSampleWindowMicros || s.time > newest) best = std::max(best, s.rate);
  }
  return best;
}

}  // namespace

std::uint32_t saturate_u32(double value) {
  if (!(value > 0)) return 0;  // NaN and negatives
  if (value >= 4'294'967'295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

std::uint64_t saturate_u64(double value) {
  if (!(value > 0)) return 0;
  // 2^64 is the first double that does not fit.
  if (value >= 18'446'744'073'709'551'616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

std::uint32_t bit_rate_ceiling(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t bits = std::uint64_t{width} * height * 6;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(bits, 3'000'000, 40'000'000));
}

void prune_old_samples(std::deque<SentFrame>& frames, FlowTime now) {
  std::erase_if(frames, [&](const SentFrame& f) { return now > f.sent_at && now - f.sent_at > kSentFrameLifetimeMicros; });
}

StreamFlow StreamFlow::for_size(std::uint32_t width, std::uint32_t height) {
  StreamFlow flow;
  flow.max_bit_rate = bit_rate_ceiling(width, height);
  flow.bit_rate = flow.max_bit_rate;
  return flow;
}

void StreamFlow::resize(std::uint32_t width, std::uint32_t height) {
  max_bit_rate = bit_rate_ceiling(width, height);
  bit_rate = std::min(bit_rate, max_bit_rate);
}

bool StreamFlow::update_rate(FlowTime now) {
  if (!period_start || now < *period_start || now - *period_start < kRatePeriodMicros) return false;
  const auto elapsed = static_cast<double>(now - *period_start);
  const std::uint32_t before = bit_rate;
  if (congested) {
    ++congested_periods;
    if (congested_periods >= 2) {
      const double acknowledged_bits = static_cast<double>(acknowledged_in_period) * 8.0 / (elapsed / 1'000'000.0);
      const double wanted = std::max(0.85 * acknowledged_bits, 0.5 * static_cast<double>(bit_rate));
      bit_rate = std::max(std::min(saturate_u32(wanted), bit_rate), kMinimumBitRate);
    }
  } else {
    congested_periods = 0;
    bit_rate = std::min(saturate_u32(1.1 * static_cast<double>(bit_rate)), max_bit_rate);
  }
  period_start = now;
  acknowledged_in_period = 0;
  congested = false;
  return bit_rate != before;
}

std::uint64_t StreamFlow::in_flight(FlowTime now) const {
  std::uint64_t total = 0;
  for (const auto& f : sent_frames) {
    if (now <= f.sent_at || now - f.sent_at <= kSentFrameLifetimeMicros) total += f.bytes;
  }
  return total;
}

std::optional<std::uint64_t> StreamFlow::in_flight_limit() const {
  if (samples.empty()) return std::nullopt;
  return std::max(saturate_u64(0.25 * best_rate(samples)), kMinimumInFlightLimit);
}

bool StreamFlow::may_send(FlowTime now) {
  if (sent_frames.empty()) return true;
  const std::uint64_t bytes = in_flight(now);
  if (bytes == 0) return true;
  // Before the first acknowledgement there is nothing to measure the path
  // by: wait for it (or for the frame to count as lost) without calling it
  // congestion.
  const auto limit = in_flight_limit();
  if (!limit) return false;
  if (bytes < *limit) return true;
  held_back = true;
  congested = true;
  return false;
}

void StreamFlow::record_sent(std::uint64_t pts, std::uint64_t bytes, FlowTime now) {
  prune_old_samples(sent_frames, now);
  if (sent_frames.empty()) {
    delivered_time = now;
    first_sent_time = now;
  }
  sent_frames.push_back(SentFrame{pts, bytes, now, delivered, delivered_time.value_or(now),
                                  first_sent_time.value_or(now), held_back});
  held_back = false;
  if (!period_start) period_start = now;
}

void StreamFlow::record_ack(std::uint64_t pts, FlowTime now) {
  const auto found = std::find_if(sent_frames.begin(), sent_frames.end(), [&](const SentFrame& f) { return f.pts == pts; });
  if (found == sent_frames.end()) return;
  const SentFrame frame = *found;
  std::uint64_t acknowledged = 0;
  for (auto it = sent_frames.begin(); it != std::next(found); ++it) acknowledged += it->bytes;
  sent_frames.erase(sent_frames.begin(), std::next(found));
  delivered += acknowledged;
  acknowledged_in_period += acknowledged;
  delivered_time = now;
  first_sent_time = frame.sent_at;

  const auto signed_diff = [](FlowTime a, FlowTime b) {
    return static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b);
  };
  const std::int64_t interval =
      std::max(signed_diff(frame.sent_at, frame.first_sent_time), signed_diff(now, frame.delivered_time));
  if (interval <= 0) return;
  const double rate =
      static_cast<double>(delivered - frame.delivered) / (static_cast<double>(interval) / 1'000'000.0);
  if (!frame.held_back && !(rate > best_rate(samples))) return;
  samples.push_back(DeliverySample{now, rate});
  std::erase_if(samples, [&](const DeliverySample& s) { return now > s.time && now - s.time > kSampleWindowMicros; });
}

}  // namespace pavrel
