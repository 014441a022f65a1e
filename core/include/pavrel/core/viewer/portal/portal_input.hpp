#pragma once
// A portal's input state machine, between the portal window and the host.
// The window turns its messages into calls here; this decides which input
// events go to the host, counts clicks, remembers everything the host
// believes held so that it can all be released, holds an Alt press back
// until the next event that is not a pointer move (so that a lone Alt does
// not open the host window's menu before a click that uses it), and runs the
// drag of files out of a portal. Used only on the portals' thread; nothing
// here reads a clock: every time comes in as an argument.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"
#include "pavrel/core/viewer/portal/input_sink.hpp"
#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/input_records.hpp"

namespace pavrel {

// How long a release waits for the host's answer to a drag before it is sent
// anyway.
inline constexpr std::chrono::milliseconds kReleaseHold{1500};

// An offer larger than this in all is refused before anything is fetched.
inline constexpr std::int64_t kDragOutLimit = 1'000'000'000;

// A position in the portal window's client area, in pixels.
struct WindowPixel {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const WindowPixel&) const = default;
};

enum class DragState : std::uint8_t {
  Idle,
  Armed,              // left button held and moving
  Exited,             // left the portal with the left button held; waiting for the host
  AnsweredWhileHeld,  // the host answered while the button was still held
  Released,           // the button went up while still waiting (at released_at)
};

// What the window does after an answer or a tick.
struct PortalInputActionKinds {
  struct Nothing { bool operator==(const Nothing&) const = default; };
  // Post WM_APP+5 to itself, then call take_drag_out.
  struct StartDragOut { bool operator==(const StartDragOut&) const = default; };
  struct Notice {
    std::string text;
    bool operator==(const Notice&) const = default;
  };
  using Variant = std::variant<Nothing, StartDragOut, Notice>;
};

class PortalInputAction : public TaggedVariant<PortalInputActionKinds> {
 public:
  using TaggedVariant::TaggedVariant;
};

// What an answer to a drag does, decided from the drag state alone.
struct DragOutcome {
  enum class Kind : std::uint8_t { Ignore, Release, Notice, TakeOffer };
  Kind kind = Kind::Ignore;
  DragState next = DragState::Idle;
  std::string notice;
  bool operator==(const DragOutcome&) const = default;
};

DragOutcome check_drag_offer(DragState state, const DragAnswer& answer);

// Total of the offered sizes, saturating; a negative size counts as 0.
std::int64_t offered_bytes(const std::vector<OfferedFile>& files);

// The events of a Control shortcut (Control plus the key, Shift too when
// asked); when Control is already held only the key itself goes.
std::vector<InputEvent> key_input_events(std::uint16_t usage, bool shift, bool control_held);

// The modifier bit of a modifier usage (224-231), else 0.
std::uint32_t modifier_bit(std::uint16_t usage);

// The event of a wheel message at the pointer's remote position: one unit per
// notch (120), the horizontal wheel's sign turned so that positive scrolls
// left.
InputEvent wheel_input_event(Point at, std::int32_t wheel_delta, std::int32_t horizontal_wheel_delta,
                             Modifiers modifiers);

// The event of a key message: modifier keys and Caps Lock change flags, every
// other key is a key event.
InputEvent key_message_event(std::uint16_t usage, bool down, bool is_repeat, Modifiers modifiers);

struct DragOut {
  std::vector<OfferedFile> files;
  DragFetchJob job;
};

class PortalInput {
 public:
  using Instant = Clock::Instant;

  struct HeldButton {
    MouseButton button = MouseButton::Left;
    std::int64_t click_count = 1;
    bool operator==(const HeldButton&) const = default;
  };
  struct LastClick {
    Instant time;
    WindowPixel at;
    MouseButton button = MouseButton::Left;
    std::int64_t click_count = 1;
  };
  struct PendingOffer {
    std::string token;
    std::vector<OfferedFile> files;
  };
  struct DeferredKey {
    std::uint16_t usage = 0;
    bool shift = false;
  };

  // The double-click distance is half of the system's double-click
  // rectangle, in pixels each way. The sink must outlive this object.
  PortalInput(InputSink& sink, std::chrono::milliseconds double_click_time, std::int32_t double_click_dx,
              std::int32_t double_click_dy);

  void mouse_move(Point at, bool inside, Modifiers modifiers);
  // The window captures the mouse before calling.
  void mouse_down(MouseButton button, WindowPixel window_at, Point at, Modifiers modifiers, Instant now);
  // True when the release is held back: the window then ticks hold_tick
  // every 100 ms until release_pending() is false.
  bool mouse_up(Point at, Modifiers modifiers, Instant now);
  // None while nothing is due.
  std::optional<PortalInputAction> hold_tick(Instant now);
  PortalInputAction drag_answer(const DragAnswer& answer);
  // Releases everything the host believes held and drops any offer not yet
  // taken. True when a button was held (the window then releases its
  // capture).
  bool reset();
  void send_event(const InputEvent& event);
  void send_key(std::uint16_t usage, bool shift, bool control_held);
  void send_deferred_key(bool control_held);
  // The files of the host's latest offer with the job that fetches them;
  // none when no offer waits. A new left press drops an offer not taken.
  std::optional<DragOut> take_drag_out();

  // Passes an event through the Alt hold-back: zero, one or two events come
  // out, in the order to send them.
  std::vector<InputEvent> filter_key_event(const InputEvent& event);
  // Keeps the held lists up to date with an event being sent.
  void track_held_input(const InputEvent& event);
  // The events that release every held key and modifier; empties both lists.
  std::vector<InputEvent> release_held_input();

  void set_deferred_key(std::uint16_t usage, bool shift) { deferred_key_ = DeferredKey{usage, shift}; }
  void set_swallowed_key(std::optional<std::uint32_t> windows_key) { swallowed_key_ = windows_key; }
  [[nodiscard]] std::optional<std::uint32_t> swallowed_key() const { return swallowed_key_; }

  [[nodiscard]] const std::vector<std::uint16_t>& held_keys() const { return held_keys_; }
  [[nodiscard]] const std::vector<std::uint16_t>& held_modifiers() const { return held_modifiers_; }
  [[nodiscard]] DragState drag_state() const { return drag_state_; }
  [[nodiscard]] const std::optional<HeldButton>& held_button() const { return held_button_; }
  [[nodiscard]] bool release_pending() const { return pending_release_.has_value(); }
  [[nodiscard]] bool alt_held_back() const { return held_back_alt_.has_value(); }
  [[nodiscard]] bool offer_pending() const { return pending_offer_.has_value(); }

 private:
  void send_straight(const InputEvent& event);
  void send_pending_release();

  InputSink& sink_;
  std::chrono::milliseconds double_click_time_;
  std::int32_t double_click_dx_;
  std::int32_t double_click_dy_;

  std::vector<std::uint16_t> held_keys_;
  std::vector<std::uint16_t> held_modifiers_;
  std::optional<PendingOffer> pending_offer_;
  std::optional<std::uint32_t> swallowed_key_;
  std::optional<LastClick> last_click_;
  DragState drag_state_ = DragState::Idle;
  Instant released_at_{};
  std::optional<HeldButton> held_button_;
  std::optional<InputEvent> held_back_alt_;
  std::optional<InputEvent> pending_release_;
  Point last_position_;
  std::optional<DeferredKey> deferred_key_;
};

}  // namespace pavrel
