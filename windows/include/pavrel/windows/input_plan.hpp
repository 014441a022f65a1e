#pragma once
// A viewer's input event turned into injected records for one shared window.
// Pointer input lands on the window's visible frame, never outside it; a
// press goes only to a spot the window itself shows, and presses and key
// strokes never go into a more trusted process. Refused input is answered
// with the reason, so the viewer can say why. Releases always reach the
// system so that no key stays down (a button release only when its press
// did).

#include <chrono>
#include <cstdint>
#include <optional>
#include <unordered_set>

#include "pavrel/base/guarded.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/window_records.hpp"
#include "pavrel/windows/input_desk.hpp"

namespace pavrel::win {

// The windows whose last mouse press was refused, shared by every session
// of the host, behind the lock labelled "presses". It only grows with the
// windows ever pressed, and an id leaves it when a later press is accepted.
using RefusedPresses = std::unordered_set<WindowId>;

// How long a window is given to come forward, and how often it is asked.
inline constexpr std::chrono::milliseconds kForwardWait{100};
inline constexpr std::chrono::milliseconds kForwardPoll{5};

// None when accepted (whether or not anything was injected), else the
// reason for refusing. Only the window's id is read.
std::optional<InputRefusal> inject_input(InputDesk& desk, Guarded<RefusedPresses>& presses,
                                         const RemoteWindow& window, const InputEvent& event);

// Whether the window's process is more trusted than this one.
bool is_elevated(InputDesk& desk, std::uint32_t process);

// Whether the window holds the foreground, or takes it within 100 ms.
bool wait_for_foreground(InputDesk& desk, WindowId window);

// The wheel amount of a scroll delta: one notch is 120, or 3 for a precise
// (trackpad) delta; rounded halves away from zero and held to the signed
// 32-bit range. None when nothing should scroll: a delta of 0, or one that
// is not a number. Horizontal amounts go the other way round from the
// viewer's deltas.
std::optional<std::int32_t> wheel_amount(double delta, bool precise);
std::optional<std::int32_t> horizontal_wheel_amount(double delta, bool precise);

}  // namespace pavrel::win
