#pragma once
// A desk whose answers are scripted and whose clock moves only when the
// injector sleeps: a cover that lifts, a window that takes the foreground
// late, processes of every integrity level. It records every list of
// records sent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/input_desk.hpp"

namespace pavrel::win::testing {

inline constexpr std::chrono::milliseconds kNever = std::chrono::milliseconds::max();

struct DeskScript {
  FrameRect frame{100, 200, 1380, 1000};
  std::uint32_t dpi = 144;
  // 65,536 pixels wide and high: an absolute coordinate is then the pixel
  // itself, which keeps expected records readable.
  VirtualScreen screen{0, 0, 65536, 65536};
  std::uint32_t process = 4242;  // 0: the window is gone
  std::optional<std::uint32_t> own_level = 0x2000;
  IntegrityReading target{true, 0x2000};  // for `process`; any other process can't be opened
  // Another window covers the target's spot, and the target is not in the
  // foreground, until these times after the start.
  std::chrono::milliseconds covered_until{0};
  std::chrono::milliseconds background_until{0};
};

class ScriptedDesk final : public InputDesk {
 public:
  explicit ScriptedDesk(DeskScript script) : script_(script), start_(clock_.now()) {}

  std::uint32_t window_process(WindowId) override { return script_.process; }
  FrameRect window_frame(WindowId) override { return script_.frame; }
  std::uint32_t window_dpi(WindowId) override { return script_.dpi; }
  VirtualScreen virtual_screen() override {
    ++screen_reads;
    return script_.screen;
  }
  std::optional<std::uint32_t> own_integrity_level() override { return script_.own_level; }
  IntegrityReading process_integrity(std::uint32_t process) override {
    ++integrity_queries;
    if (process == 0 || process != script_.process) return IntegrityReading{};
    return script_.target;
  }
  bool window_at_belongs_to(WindowId, ScreenPoint point) override {
    tested.push_back(point);
    return elapsed() >= script_.covered_until;
  }
  bool foreground_belongs_to(WindowId) override {
    ++foreground_asks;
    return elapsed() >= script_.background_until;
  }
  void bring_forward(WindowId) override { ++brought_forward; }
  Clock::Instant now() override { return clock_.now(); }
  void sleep(std::chrono::milliseconds duration) override { clock_.advance(duration); }
  void send(std::span<const InputRecord> records) override { sent.emplace_back(records.begin(), records.end()); }

  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now() - start_);
  }

  std::vector<std::vector<InputRecord>> sent;
  std::vector<ScreenPoint> tested;  // every point of a covered test
  int brought_forward = 0;
  int foreground_asks = 0;
  int screen_reads = 0;
  int integrity_queries = 0;

 private:
  DeskScript script_;
  ManualClock clock_;
  Clock::Instant start_;
};

}  // namespace pavrel::win::testing
