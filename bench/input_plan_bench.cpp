// The decisions of input injection, per kind of event, on a desk that
// answers at once and injects nothing: the plan's own cost (mapping, the
// checks and the "presses" lock), to set beside the one SendInput call
// that every accepted event makes on Windows.
#include <benchmark/benchmark.h>

#include "pavrel/windows/input_plan.hpp"

namespace {

using namespace pavrel;
using namespace pavrel::win;

class QuietDesk final : public InputDesk {
 public:
  std::uint32_t window_process(WindowId) override { return 7; }
  FrameRect window_frame(WindowId) override { return {100, 200, 1380, 1000}; }
  std::uint32_t window_dpi(WindowId) override { return 144; }
  VirtualScreen virtual_screen() override { return {0, 0, 2560, 1440}; }
  std::optional<std::uint32_t> own_integrity_level() override { return 0x2000; }
  IntegrityReading process_integrity(std::uint32_t) override { return {true, 0x2000}; }
  bool window_at_belongs_to(WindowId, ScreenPoint) override { return true; }
  bool foreground_belongs_to(WindowId) override { return true; }
  void bring_forward(WindowId) override {}
  Clock::Instant now() override { return Clock::Instant{}; }
  void sleep(std::chrono::milliseconds) override {}
  void send(std::span<const InputRecord> records) override {
    benchmark::DoNotOptimize(records.data());
    sent = records.size();
  }
  std::size_t sent = 0;
};

InputEvent event_of_kind(int kind) {
  switch (kind) {
    case 0: return InputEvent::MouseMove{{10, 20}, {}};
    case 1: return InputEvent::MouseDown{MouseButton::Left, {10, 20}, 1, {}};
    case 2: return InputEvent::MouseUp{MouseButton::Left, {10, 20}, 1, {}};
    case 3: return InputEvent::Scroll{{10, 20}, 1, 1.5, false, {}};
    case 4: return InputEvent::Key{4, true, false, {}};
    default: return InputEvent::Key{4, false, false, {}};
  }
}

const char* kKindNames[] = {"move", "press", "release", "scroll", "key down", "key up"};

void BM_InjectInput(benchmark::State& state) {
  QuietDesk desk;
  Guarded<RefusedPresses> presses("presses");
  RemoteWindow window;
  window.id = 0x10ABC;
  const InputEvent event = event_of_kind(static_cast<int>(state.range(0)));
  state.SetLabel(kKindNames[state.range(0)]);
  for (auto _ : state) {
    auto refusal = inject_input(desk, presses, window, event);
    benchmark::DoNotOptimize(refusal);
  }
}

BENCHMARK(BM_InjectInput)->DenseRange(0, 5);

}  // namespace
