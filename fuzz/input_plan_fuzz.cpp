// Any input event a peer can send, against any window frame, DPI and
// screen, turns into records without undefined behaviour: points stay on
// the frame, only presses are refused, and an event makes at most one call
// of at most three records.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/input_plan.hpp"

namespace {

using namespace pavrel;
using namespace pavrel::win;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  template <class T>
  T take() {
    T value{};
    const std::size_t n = std::min(sizeof(T), size_ - used_);
    std::memcpy(&value, data_ + used_, n);
    used_ += n;
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t used_ = 0;
};

class FuzzDesk final : public InputDesk {
 public:
  FrameRect frame;
  std::uint32_t dpi = 0;
  VirtualScreen screen;
  std::uint8_t answers = 0;  // bits: covered, background, level unreadable, not opened
  std::uint32_t level = 0;
  std::optional<std::uint32_t> own;
  int calls = 0;
  std::size_t records = 0;

  std::uint32_t window_process(WindowId) override { return 7; }
  FrameRect window_frame(WindowId) override { return frame; }
  std::uint32_t window_dpi(WindowId) override { return dpi; }
  VirtualScreen virtual_screen() override { return screen; }
  std::optional<std::uint32_t> own_integrity_level() override { return own; }
  IntegrityReading process_integrity(std::uint32_t) override {
    if (answers & 8) return IntegrityReading{};
    if (answers & 4) return IntegrityReading{true, std::nullopt};
    return IntegrityReading{true, level};
  }
  bool window_at_belongs_to(WindowId, ScreenPoint point) override {
    const std::int64_t right = std::max<std::int64_t>(frame.left, static_cast<std::int64_t>(frame.right) - 1);
    const std::int64_t bottom = std::max<std::int64_t>(frame.top, static_cast<std::int64_t>(frame.bottom) - 1);
    if (point.x < frame.left || point.x > right || point.y < frame.top || point.y > bottom) std::abort();
    return (answers & 1) == 0;
  }
  bool foreground_belongs_to(WindowId) override { return (answers & 2) == 0; }
  void bring_forward(WindowId) override {}
  Clock::Instant now() override { return clock.now(); }
  void sleep(std::chrono::milliseconds duration) override { clock.advance(duration); }
  void send(std::span<const InputRecord> sent) override {
    ++calls;
    records = sent.size();
    if (sent.empty() || sent.size() > 3) std::abort();
    for (const InputRecord& record : sent) {
      if (record.kind == InputRecord::Kind::mouse && (record.flags & 0xC000) != 0xC000) std::abort();
      if (record.kind == InputRecord::Kind::keyboard && (record.flags & kKeyScanCode) == 0) std::abort();
    }
  }

  ManualClock clock;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  FuzzDesk desk;
  desk.frame = {in.take<std::int32_t>(), in.take<std::int32_t>(), in.take<std::int32_t>(), in.take<std::int32_t>()};
  desk.dpi = in.take<std::uint32_t>();
  desk.screen = {in.take<std::int32_t>(), in.take<std::int32_t>(), in.take<std::int32_t>(), in.take<std::int32_t>()};
  desk.answers = in.take<std::uint8_t>();
  desk.level = in.take<std::uint32_t>();
  if (in.take<std::uint8_t>() & 1) desk.own = in.take<std::uint32_t>();

  const auto kind = in.take<std::uint8_t>() % 7;
  const Point at{in.take<double>(), in.take<double>()};
  const auto button = static_cast<MouseButton>(in.take<std::uint8_t>() % 3);
  const auto usage = in.take<std::uint16_t>();
  const Modifiers modifiers{in.take<std::uint32_t>()};
  const auto flag = in.take<std::uint8_t>();
  InputEvent event;
  switch (kind) {
    case 0: event = InputEvent::MouseMove{at, modifiers}; break;
    case 1: event = InputEvent::MouseDown{button, at, 1, modifiers}; break;
    case 2: event = InputEvent::MouseUp{button, at, 1, modifiers}; break;
    case 3: event = InputEvent::MouseDrag{button, at, modifiers}; break;
    case 4: event = InputEvent::Scroll{at, in.take<double>(), in.take<double>(), (flag & 1) != 0, modifiers}; break;
    case 5: event = InputEvent::Key{usage, (flag & 1) != 0, false, modifiers}; break;
    default: event = InputEvent::FlagsChanged{usage, modifiers}; break;
  }

  Guarded<RefusedPresses> presses("presses");
  if (flag & 2) presses.with([](RefusedPresses& set) { set.insert(1); });
  RemoteWindow window;
  window.id = 1;
  const auto refusal = inject_input(desk, presses, window, event);
  if (desk.calls > 1) std::abort();
  if (refusal) {
    const bool may_refuse = kind == 1 || (kind == 5 && (flag & 1) != 0) || kind == 6;
    if (!may_refuse || desk.calls != 0) std::abort();
  }
  if (desk.clock.now() - Clock::Instant{} > std::chrono::milliseconds(100)) std::abort();
  return 0;
}
