#pragma once
// Keeping the computer awake while it shares: the power request taken or
// released as the settings, the account and the power source say, and the
// account flow told whether one is held. Applied by the worker on every
// pass, by every start of sharing and by the stay-awake switch.

#include <functional>

namespace pavrel::app {

struct App;

inline constexpr const char* kStayAwakeReason = "This PC is set to stay awake and unlocked while it shares its windows.";

// Stay awake only when sharing, signed in, asked to, and on mains power;
// the power source is asked only when the first three hold.
bool shall_stay_awake(bool sharing, bool signed_in, bool stay_awake, const std::function<bool()>& on_mains);

// Takes or releases the power request as the settings ask, and tells the
// account flow whether one is held.
void apply_stay_awake(App& app);

}  // namespace pavrel::app
