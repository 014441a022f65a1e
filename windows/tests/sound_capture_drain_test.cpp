#include "pavrel/windows/sound_capture_drain.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace pavrel::win::sound_capture_drain_test {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Samples = std::vector<float>;

// A packet the script lends: its samples (none: a null buffer) and flags.
struct Scripted {
  std::optional<Samples> samples;
  std::uint32_t frames = 0;
  std::uint32_t flags = 0;
};

Scripted packet(Samples samples, std::uint32_t flags = 0) {
  const auto frames = static_cast<std::uint32_t>(samples.size() / 2);
  return Scripted{std::move(samples), frames, flags};
}
Scripted null_packet(std::uint32_t frames) { return Scripted{std::nullopt, frames, 0}; }

enum class Call { size, get, release };

// Lends the scripted packets in order; the call named by `fail` fails the
// `fail_at`-th time it is made.
class ScriptedPackets final : public CapturePackets {
 public:
  ScriptedPackets(std::vector<Scripted> packets, std::optional<Call> fail, int fail_at)
      : packets_(packets.begin(), packets.end()), fail_(fail), fail_at_(fail_at) {}

  std::optional<std::uint32_t> next_packet_size() override {
    if (failing(Call::size)) return std::nullopt;
    return packets_.empty() ? 0 : packets_.front().frames;
  }
  std::optional<CapturePacket> get_buffer() override {
    if (failing(Call::get)) return std::nullopt;
    lent_ = packets_.front();
    // Unaligned on purpose: Windows owes no alignment for floats.
    bytes_.assign(1, std::byte{0});
    if (lent_.samples) {
      bytes_.resize(1 + lent_.samples->size() * sizeof(float));
      std::memcpy(bytes_.data() + 1, lent_.samples->data(), lent_.samples->size() * sizeof(float));
    }
    return CapturePacket{lent_.samples ? bytes_.data() + 1 : nullptr, lent_.frames, lent_.flags};
  }
  bool release_buffer(std::uint32_t frames) override {
    if (frames != lent_.frames) ++wrong_releases;
    if (failing(Call::release)) return false;
    packets_.pop_front();
    return true;
  }

  int wrong_releases = 0;

 private:
  bool failing(Call call) {
    if (fail_ != call) return false;
    return ++calls_ == fail_at_;
  }

  std::deque<Scripted> packets_;
  std::optional<Call> fail_;
  int fail_at_;
  int calls_ = 0;
  Scripted lent_;
  std::vector<std::byte> bytes_;
};

TEST(DrainCapture, PacketsJoinInOrderSilenceBecomesZerosAndAFailureDropsTheCall) {
  const Samples a{0.1F, -0.1F, 0.2F, -0.2F};
  const Samples b{0.3F, -0.3F};
  const Samples c{0.5F, -0.5F, 0.6F, -0.6F, 0.7F, -0.7F};
  const Samples loud{0.9F, 0.9F, 0.9F, 0.9F};
  const struct {
    const char* name;
    std::vector<Scripted> packets;
    std::optional<Call> fail;
    int fail_at;
    std::optional<Samples> first;
    std::optional<Samples> second;  // the next drain, without failures
  } cases[] = {
      {"nothing ready", {}, std::nullopt, 0, std::nullopt, std::nullopt},
      {"one packet", {packet(a)}, std::nullopt, 0, a, std::nullopt},
      {"three joined", {packet(a), packet(b), packet(c)}, std::nullopt, 0,
       Samples{0.1F, -0.1F, 0.2F, -0.2F, 0.3F, -0.3F, 0.5F, -0.5F, 0.6F, -0.6F, 0.7F, -0.7F}, std::nullopt},
      {"flagged silent", {packet(b), packet(loud, kPacketSilent)}, std::nullopt, 0,
       Samples{0.3F, -0.3F, 0, 0, 0, 0}, std::nullopt},
      {"other flags keep the data", {packet(b, 0x1 | 0x4)}, std::nullopt, 0, b, std::nullopt},
      {"null data", {null_packet(3), packet(b)}, std::nullopt, 0, Samples{0, 0, 0, 0, 0, 0, 0.3F, -0.3F},
       std::nullopt},
      {"packet size fails on the second packet", {packet(a), packet(b)}, Call::size, 2, std::nullopt, b},
      {"get buffer fails on the second packet", {packet(a), packet(b)}, Call::get, 2, std::nullopt, b},
      {"release fails on the first packet", {packet(a), packet(b)}, Call::release, 1, std::nullopt, Samples(
       {0.1F, -0.1F, 0.2F, -0.2F, 0.3F, -0.3F})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPackets packets(c.packets, c.fail, c.fail_at);
    EXPECT_EQ(drain_capture(packets), c.first);
    EXPECT_EQ(drain_capture(packets), c.second) << "the next call works";
    EXPECT_EQ(packets.wrong_releases, 0) << "each release gives back as many frames as were lent";
  }
}

TEST(DrainCapture, TheWaitIsInWholeMillisecondsAndNeverEndless) {
  const struct {
    nanoseconds timeout;
    std::uint32_t ms;
  } cases[] = {
      {milliseconds(10), 10},
      {nanoseconds(10'999'999), 10},
      {nanoseconds(999'999), 0},
      {nanoseconds(0), 0},
      {nanoseconds(-5), 0},
      {std::chrono::seconds(3) + nanoseconds(7'000'001), 3007},
      {std::chrono::hours(24 * 365), 0xFFFFFFFEu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout.count()) + " ns");
    EXPECT_EQ(capture_wait_milliseconds(c.timeout), c.ms);
  }
}

}  // namespace
}  // namespace pavrel::win::sound_capture_drain_test
