// Random window calls and host answers, at rising times, on a portal's input
// state machine whose sends go to a model of the host. The host and the
// portal always agree on the held keys and modifiers; the host never sees a
// release without its press nor one exit reported twice; and after a final
// reset it holds nothing.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pavrel/testing/host_input_model.hpp"
#include "pavrel/core/viewer/portal/portal_input.hpp"

namespace {

using namespace pavrel;
using K = InputEventKinds;

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  [[nodiscard]] bool done() const { return used_ >= size_; }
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

// Names the broken invariant before the crash, so a reproducer explains itself.
void check(bool condition, const char* what) {
  if (condition) return;
  std::fputs(what, stderr);
  std::fputs("\n", stderr);
  std::abort();
}

Point point(Reader& in) { return Point{static_cast<double>(in.take<std::int16_t>()), in.take<std::int8_t>() * 3.0}; }

MouseButton button(Reader& in) { return static_cast<MouseButton>(in.take<std::uint8_t>() % 3); }

Modifiers modifiers(Reader& in) { return Modifiers{in.take<std::uint8_t>() & 0x1FU}; }

std::uint16_t usage(Reader& in) {
  // Mostly the keys that matter here: modifiers, Caps Lock and a few letters.
  const std::uint8_t pick = in.take<std::uint8_t>();
  if (pick < 128) return static_cast<std::uint16_t>(224 + pick % 8);
  if (pick < 160) return 57;
  if (pick < 250) return static_cast<std::uint16_t>(4 + pick % 6);
  return in.take<std::uint16_t>();
}

DragAnswer answer(Reader& in) {
  switch (in.take<std::uint8_t>() % 3) {
    case 0:
      return DragAnswer::NotFiles{};
    case 1: {
      DragAnswer::Files files{"t" + std::to_string(in.take<std::uint8_t>()), {}};
      const int count = in.take<std::uint8_t>() % 4;
      for (int i = 0; i < count; ++i) files.offer.files.push_back({"f", in.take<std::int64_t>()});
      return files;
    }
    default:
      return DragAnswer::Refused{"No."};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(data, size);
  pavrel::testing::HostInputModel host;
  const auto dc_time = std::chrono::milliseconds(in.take<std::uint16_t>() % 2000);
  PortalInput input{host, dc_time, in.take<std::uint8_t>() % 16, in.take<std::uint8_t>() % 16};
  Clock::Instant now{};

  while (!in.done()) {
    now += std::chrono::milliseconds(in.take<std::uint8_t>() * 10);
    switch (in.take<std::uint8_t>() % 14) {
      case 0:
        input.mouse_move(point(in), (in.take<std::uint8_t>() & 1) != 0, modifiers(in));
        break;
      case 1: {
        const WindowPixel at{in.take<std::int16_t>(), in.take<std::int16_t>()};
        input.mouse_down(button(in), at, point(in), modifiers(in), now);
        break;
      }
      case 2:
        if (input.mouse_up(point(in), modifiers(in), now)) check(input.release_pending(), "input.release_pending()");
        break;
      case 3:
        input.hold_tick(now);
        break;
      case 4:
        // The host answers only a drag it was told of, and at once.
        if (host.can_answer()) input.drag_answer(host.answer(answer(in)));
        break;
      case 5:
        // A stray answer, with no drag waiting on the host's side, must be
        // ignored unless the portal itself waits for one.
        if (!host.drag_waiting && input.drag_state() != DragState::Exited &&
            input.drag_state() != DragState::Released) {
          check(input.drag_answer(answer(in)).is<PortalInputAction::Nothing>(), "input.drag_answer(answer(in)).is<PortalInputAction::Nothing>()");
        }
        break;
      case 6:
        if (auto out = input.take_drag_out()) std::move(out->job).run();
        break;
      case 7:
        input.reset();
        break;
      case 8:
        input.send_event(K::Key{usage(in), (in.take<std::uint8_t>() & 1) != 0, false, modifiers(in)});
        break;
      case 9:
        input.send_event(K::FlagsChanged{usage(in), modifiers(in)});
        break;
      case 10:
        input.send_event(K::Scroll{point(in), 1, -1, false, modifiers(in)});
        break;
      case 11:
        input.send_key(usage(in), (in.take<std::uint8_t>() & 1) != 0, (in.take<std::uint8_t>() & 1) != 0);
        break;
      case 12:
        input.set_deferred_key(usage(in), (in.take<std::uint8_t>() & 1) != 0);
        break;
      default:
        input.send_deferred_key((in.take<std::uint8_t>() & 1) != 0);
        break;
    }
    check(input.held_keys() == host.keys, "input.held_keys() == host.keys");
    check(input.held_modifiers() == host.modifiers, "input.held_modifiers() == host.modifiers");
    check(host.stray_releases == 0, "host.stray_releases == 0");
    check(host.repeated_exits == 0, "host.repeated_exits == 0");
  }
  input.reset();
  check(host.holds_nothing(), "host.holds_nothing()");
  check(host.stray_releases == 0, "host.stray_releases == 0");
  check(input.held_keys().empty() && input.held_modifiers().empty() && !input.held_button(), "input.held_keys().empty() && input.held_modifiers().empty() && !input.held_button()");
  return 0;
}
