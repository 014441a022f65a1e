#include "pavrel/testing/link_sim.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <queue>

namespace pavrel::testing {
namespace {

struct Ack {
  FlowTime at;
  std::uint64_t pts;
  bool operator>(const Ack& other) const { return at > other.at; }
};

struct InQueue {
  FlowTime leaves;  // when its last byte has left the bottleneck
  std::uint64_t bytes;
};

// A fixed pseudo-random sequence in [0, 1).
struct Draw {
  std::uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
};

}  // namespace

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

LinkResult simulate_link(const LinkConfig& config) {
  constexpr FlowTime kPass = 10'000;
  LinkResult result;
  StreamFlow flow = StreamFlow::for_size(config.width & ~1u, config.height & ~1u);
  result.ceiling = flow.max_bit_rate;
  std::priority_queue<Ack, std::vector<Ack>, std::greater<>> acks;
  std::deque<InQueue> queue;
  std::deque<std::pair<FlowTime, std::uint64_t>> limits;  // (time, in-flight limit)
  Draw draw{config.seed};
  FlowTime link_free = 0;
  std::uint64_t carried = 0;  // bytes through the bottleneck after measure_from
  std::uint64_t sent = 0;
  std::uint64_t previous_pts = 0;
  std::uint64_t largest_picture = 0;
  double picture_clock = 0;
  bool pending = false;
  std::optional<FlowTime> last_slow;

  const auto capacity_at = [&](FlowTime t) {
    return config.step_at && t >= *config.step_at ? config.step_capacity_bits : config.capacity_bits;
  };

  for (FlowTime now = kPass; now <= config.duration; now += kPass) {
    while (!acks.empty() && acks.top().at <= now) {
      flow.record_ack(acks.top().pts, acks.top().at);
      acks.pop();
    }
    while (!queue.empty() && queue.front().leaves <= now) queue.pop_front();
    // The bound on the queue: the largest limit of the last 5 s plus one
    // picture (before any sample, one picture may wait alone).
    if (auto limit = flow.in_flight_limit()) limits.emplace_back(now, *limit);
    while (!limits.empty() && now - limits.front().first > kSampleWindowMicros) limits.pop_front();
    std::uint64_t bound = largest_picture;
    for (const auto& [at, limit] : limits) bound = std::max(bound, limit + largest_picture);
    std::uint64_t queued = 0;
    for (const auto& q : queue) queued += q.bytes;
    if (queued > bound) result.worst_queue_over_bound = std::max(result.worst_queue_over_bound, queued - bound);

    if (static_cast<double>(now) >= picture_clock) {
      pending = true;  // the newest picture replaces any older one
      picture_clock += 1'000'000.0 / config.pictures_per_second;
    }
    if (flow.update_rate(now)) result.rates.push_back({now, flow.bit_rate, flow.congested_periods});
    result.lowest_rate = std::min(result.lowest_rate, flow.bit_rate);
    result.highest_rate = std::max(result.highest_rate, flow.bit_rate);
    if (!pending || !flow.may_send(now)) continue;

    const auto bytes = std::max<std::uint64_t>(
        1, saturate_u64(static_cast<double>(flow.bit_rate) / config.pictures_per_second / 8.0));
    largest_picture = std::max(largest_picture, bytes);
    const std::uint64_t pts = std::max(now, previous_pts + 1);
    previous_pts = pts;
    flow.record_sent(pts, bytes, now);
    pending = false;

    const FlowTime starts = std::max(now, link_free);
    const auto takes = static_cast<FlowTime>(static_cast<double>(bytes) * 8.0 * 1'000'000.0 / capacity_at(starts));
    const FlowTime leaves = starts + takes;
    link_free = leaves;
    queue.push_back({leaves, bytes});
    const double waited_ms = static_cast<double>(starts - now) / 1000.0;  // behind earlier pictures
    if (now >= config.measure_from) {
      carried += bytes;
      ++sent;
      result.queue_delays.push_back(waited_ms);
    }
    if (config.step_at && now >= *config.step_at && waited_ms >= 250.0) last_slow = now;
    if (draw.next() >= config.ack_loss) acks.push({leaves + 2 * config.one_way_delay, pts});
  }
  const double seconds = static_cast<double>(config.duration - config.measure_from) / 1'000'000.0;
  double could = 0;
  for (FlowTime t = config.measure_from; t < config.duration; t += kPass) could += capacity_at(t) / 8.0 * 0.01;
  result.utilisation = could > 0 ? static_cast<double>(carried) / could : 0;
  result.pictures_per_second = static_cast<double>(sent) / seconds;
  if (config.step_at) {
    result.recovery_ms = last_slow ? static_cast<double>(*last_slow - *config.step_at) / 1000.0 : 0.0;
  }
  return result;
}

}  // namespace pavrel::testing
