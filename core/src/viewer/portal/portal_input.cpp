#include "pavrel/core/viewer/portal/portal_input.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace pavrel {
namespace {

using Kinds = InputEventKinds;

constexpr std::uint16_t kUsageLeftAlt = 226;
constexpr std::uint16_t kUsageRightAlt = 230;
constexpr std::uint16_t kUsageLeftControl = 224;
constexpr std::uint16_t kUsageLeftShift = 225;

bool is_alt_press(const InputEvent& event) {
  const auto* flags = event.get_if<Kinds::FlagsChanged>();
  return flags != nullptr && (flags->usage == kUsageLeftAlt || flags->usage == kUsageRightAlt) &&
         flags->modifiers.has(Modifiers::Alt);
}

}  // namespace

std::uint32_t modifier_bit(std::uint16_t usage) {
  switch (usage) {
    case 224:
    case 228:
      return Modifiers::Control;
    case 225:
    case 229:
      return Modifiers::Shift;
    case 226:
    case 230:
      return Modifiers::Alt;
    case 227:
    case 231:
      return Modifiers::Command;
    default:
      return 0;
  }
}

std::int64_t offered_bytes(const std::vector<OfferedFile>& files) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t total = 0;
  for (const OfferedFile& file : files) {
    if (file.size <= 0) continue;
    total = file.size > kMax - total ? kMax : total + file.size;
  }
  return total;
}

DragOutcome check_drag_offer(DragState state, const DragAnswer& answer) {
  using Kind = DragOutcome::Kind;
  if (state == DragState::Exited) {
    if (const auto* files = answer.get_if<DragAnswer::Files>()) {
      if (offered_bytes(files->offer.files) > kDragOutLimit) {
        return {Kind::Notice, DragState::AnsweredWhileHeld, "That's more than 1 GB, too much to drag across."};
      }
      return {Kind::TakeOffer, DragState::AnsweredWhileHeld, {}};
    }
    if (answer.is<DragAnswer::NotFiles>()) return {Kind::Ignore, DragState::Armed, {}};
    return {Kind::Notice, DragState::AnsweredWhileHeld, answer.get_if<DragAnswer::Refused>()->reason};
  }
  if (state == DragState::Released) {
    if (answer.is<DragAnswer::Files>()) {
      return {Kind::Notice, DragState::Idle, "Let go too soon: drag the files out again and keep holding."};
    }
    if (answer.is<DragAnswer::NotFiles>()) return {Kind::Release, DragState::Idle, {}};
    return {Kind::Notice, DragState::Idle, answer.get_if<DragAnswer::Refused>()->reason};
  }
  // No drag waits for an answer.
  return {Kind::Ignore, state, {}};
}

std::vector<InputEvent> key_input_events(std::uint16_t usage, bool shift, bool control_held) {
  const Modifiers mods{Modifiers::Control | (shift ? Modifiers::Shift : 0U)};
  const InputEvent down = Kinds::Key{usage, true, false, mods};
  const InputEvent up = Kinds::Key{usage, false, false, mods};
  if (control_held) return {down, up};
  std::vector<InputEvent> events;
  events.emplace_back(Kinds::FlagsChanged{kUsageLeftControl, Modifiers{Modifiers::Control}});
  if (shift) {
    events.emplace_back(Kinds::FlagsChanged{kUsageLeftShift, Modifiers{Modifiers::Control | Modifiers::Shift}});
  }
  events.push_back(down);
  events.push_back(up);
  if (shift) events.emplace_back(Kinds::FlagsChanged{kUsageLeftShift, Modifiers{Modifiers::Control}});
  events.emplace_back(Kinds::FlagsChanged{kUsageLeftControl, Modifiers{}});
  return events;
}

InputEvent wheel_input_event(Point at, std::int32_t wheel_delta, std::int32_t horizontal_wheel_delta,
                             Modifiers modifiers) {
  return Kinds::Scroll{at, -static_cast<double>(horizontal_wheel_delta) / 120.0,
                       static_cast<double>(wheel_delta) / 120.0, false, modifiers};
}

InputEvent key_message_event(std::uint16_t usage, bool down, bool is_repeat, Modifiers modifiers) {
  if (usage == kUsageCapsLock || (usage >= kUsageFirstModifier && usage <= kUsageLastModifier)) {
    return Kinds::FlagsChanged{usage, modifiers};
  }
  return Kinds::Key{usage, down, is_repeat, modifiers};
}

PortalInput::PortalInput(InputSink& sink, std::chrono::milliseconds double_click_time, std::int32_t double_click_dx,
                         std::int32_t double_click_dy)
    : sink_(sink),
      double_click_time_(double_click_time),
      double_click_dx_(double_click_dx),
      double_click_dy_(double_click_dy) {}

std::vector<InputEvent> PortalInput::filter_key_event(const InputEvent& event) {
  if (event.is<Kinds::MouseMove>()) return {event};
  std::vector<InputEvent> out;
  if (held_back_alt_) {
    out.push_back(std::move(*held_back_alt_));
    held_back_alt_.reset();
  }
  if (is_alt_press(event)) {
    held_back_alt_ = event;
  } else {
    out.push_back(event);
  }
  return out;
}

void PortalInput::track_held_input(const InputEvent& event) {
  if (const auto* key = event.get_if<Kinds::Key>()) {
    if (key->down) {
      if (std::find(held_keys_.begin(), held_keys_.end(), key->usage) == held_keys_.end()) {
        held_keys_.push_back(key->usage);
      }
    } else {
      std::erase(held_keys_, key->usage);
    }
    return;
  }
  if (const auto* flags = event.get_if<Kinds::FlagsChanged>()) {
    const std::uint32_t bit = modifier_bit(flags->usage);
    if (bit == 0) return;  // Caps Lock is a toggle, never held
    std::erase(held_modifiers_, flags->usage);
    if (flags->modifiers.has(bit)) held_modifiers_.push_back(flags->usage);
  }
}

std::vector<InputEvent> PortalInput::release_held_input() {
  std::vector<InputEvent> events;
  for (const std::uint16_t usage : held_keys_) events.emplace_back(Kinds::Key{usage, false, false, Modifiers{}});
  for (std::size_t i = 0; i < held_modifiers_.size(); ++i) {
    // Each release carries the modifiers still held after it, but never the
    // bit of the key it releases: with both Shift keys held, the release of
    // the first would otherwise read as a press, and it would stay held.
    const std::uint32_t own = modifier_bit(held_modifiers_[i]);
    std::uint32_t after = 0;
    for (std::size_t j = i + 1; j < held_modifiers_.size(); ++j) after |= modifier_bit(held_modifiers_[j]);
    events.emplace_back(Kinds::FlagsChanged{held_modifiers_[i], Modifiers{after & ~own}});
  }
  held_keys_.clear();
  held_modifiers_.clear();
  return events;
}

void PortalInput::send_event(const InputEvent& event) {
  for (const InputEvent& out : filter_key_event(event)) {
    // Tracked whether or not the send goes through, so a reset still
    // releases it.
    track_held_input(out);
    sink_.send_input(out);
  }
}

void PortalInput::send_straight(const InputEvent& event) {
  track_held_input(event);
  sink_.send_input(event);
}

void PortalInput::send_pending_release() {
  if (!pending_release_) return;
  InputEvent release = std::move(*pending_release_);
  pending_release_.reset();
  send_event(release);
}

void PortalInput::mouse_down(MouseButton button, WindowPixel window_at, Point at, Modifiers modifiers,
                             Instant now) {
  // A second button pressed while one is held is not passed on: the window
  // reports releases without naming the button, so the host could be left
  // holding the first.
  if (held_button_) return;
  if (button == MouseButton::Left) {
    // A new left press supersedes a release still waiting for the host's
    // answer: sending that release now could release the new press on the
    // host, or come after the host already let the button go.
    pending_release_.reset();
    // An offer not yet taken belongs to a drag that is over.
    pending_offer_.reset();
    drag_state_ = DragState::Idle;
  }
  std::int64_t count = 1;
  if (last_click_ && last_click_->button == button && now - last_click_->time <= double_click_time_ &&
      std::llabs(std::int64_t{window_at.x} - last_click_->at.x) <= double_click_dx_ &&
      std::llabs(std::int64_t{window_at.y} - last_click_->at.y) <= double_click_dy_) {
    count = last_click_->click_count + 1;
  }
  last_click_ = LastClick{now, window_at, button, count};
  held_button_ = HeldButton{button, count};
  last_position_ = at;
  send_event(Kinds::MouseDown{button, at, count, modifiers});
}

void PortalInput::mouse_move(Point at, bool inside, Modifiers modifiers) {
  last_position_ = at;
  if (held_button_ && held_button_->button == MouseButton::Left) {
    if (drag_state_ == DragState::Idle) drag_state_ = DragState::Armed;
    if (drag_state_ == DragState::Armed && !inside) {
      drag_state_ = DragState::Exited;
      sink_.drag_exited();
    }
    // The host has let the button go for the drag; moves mean nothing to it now.
    if (drag_state_ == DragState::AnsweredWhileHeld) return;
  }
  if (held_button_) {
    send_event(Kinds::MouseDrag{held_button_->button, at, modifiers});
  } else {
    send_event(Kinds::MouseMove{at, modifiers});
  }
}

bool PortalInput::mouse_up(Point at, Modifiers modifiers, Instant now) {
  if (!held_button_) return false;
  const HeldButton held = *held_button_;
  held_button_.reset();
  last_position_ = at;
  InputEvent event = Kinds::MouseUp{held.button, at, held.click_count, modifiers};
  if (held.button == MouseButton::Left) {
    switch (drag_state_) {
      case DragState::Exited:
        drag_state_ = DragState::Released;
        released_at_ = now;
        pending_release_ = std::move(event);
        return true;
      case DragState::AnsweredWhileHeld:
        // The host released the button itself when it answered.
        drag_state_ = DragState::Idle;
        return false;
      default:
        drag_state_ = DragState::Idle;
        break;
    }
  }
  send_event(event);
  return false;
}

std::optional<PortalInputAction> PortalInput::hold_tick(Instant now) {
  if (drag_state_ != DragState::Released || now - released_at_ < kReleaseHold) return std::nullopt;
  drag_state_ = DragState::Idle;
  send_pending_release();
  return PortalInputAction::Nothing{};
}

PortalInputAction PortalInput::drag_answer(const DragAnswer& answer) {
  DragOutcome outcome = check_drag_offer(drag_state_, answer);
  drag_state_ = outcome.next;
  switch (outcome.kind) {
    case DragOutcome::Kind::Ignore:
      return PortalInputAction::Nothing{};
    case DragOutcome::Kind::Release:
      send_pending_release();
      return PortalInputAction::Nothing{};
    case DragOutcome::Kind::Notice:
      pending_release_.reset();
      return PortalInputAction::Notice{std::move(outcome.notice)};
    case DragOutcome::Kind::TakeOffer: {
      const auto& files = *answer.get_if<DragAnswer::Files>();
      pending_offer_ = PendingOffer{files.token, files.offer.files};
      return PortalInputAction::StartDragOut{};
    }
  }
  return PortalInputAction::Nothing{};
}

bool PortalInput::reset() {
  const DragState was = drag_state_;
  held_back_alt_.reset();
  swallowed_key_.reset();
  pending_offer_.reset();
  drag_state_ = DragState::Idle;
  if (pending_release_) {
    InputEvent release = std::move(*pending_release_);
    pending_release_.reset();
    send_straight(release);
  }
  for (const InputEvent& event : release_held_input()) send_straight(event);
  if (!held_button_) return false;
  const HeldButton held = *held_button_;
  held_button_.reset();
  // After its answer the host has already let the left button go; a release
  // now would be a stray click.
  if (!(held.button == MouseButton::Left && was == DragState::AnsweredWhileHeld)) {
    send_straight(Kinds::MouseUp{held.button, last_position_, held.click_count, Modifiers{}});
  }
  return true;
}

void PortalInput::send_key(std::uint16_t usage, bool shift, bool control_held) {
  for (const InputEvent& event : key_input_events(usage, shift, control_held)) send_event(event);
}

void PortalInput::send_deferred_key(bool control_held) {
  if (!deferred_key_) return;
  const DeferredKey key = *deferred_key_;
  deferred_key_.reset();
  send_key(key.usage, key.shift, control_held);
}

std::optional<DragOut> PortalInput::take_drag_out() {
  if (!pending_offer_) return std::nullopt;
  PendingOffer offer = std::move(*pending_offer_);
  pending_offer_.reset();
  // The drag-out loop owns the mouse from now on, and the host has already
  // let the button go. A button pressed after the drag is still the host's
  // to release.
  if (drag_state_ == DragState::AnsweredWhileHeld) {
    held_button_.reset();
    drag_state_ = DragState::Idle;
  }
  std::vector<OfferedFile> files = offer.files;
  return DragOut{std::move(files), DragFetchJob(std::move(offer.token), std::move(offer.files), sink_.drag_fetch())};
}

}  // namespace pavrel
