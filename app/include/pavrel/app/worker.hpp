#pragma once
// The worker loop, the program's heartbeat: it ticks the account flow,
// applies stay-awake, keeps the last unreachable-service error for the
// status and refreshes the account, then waits 5 or 60 seconds or until
// woken. Also how stay-awake is applied.

#include <chrono>
#include <functional>
#include <optional>

#include "pavrel/core/account/flow/account_flow.hpp"

namespace pavrel::app {

struct App;

inline constexpr const char* kStayAwakeReason = "This PC is set to stay awake and unlocked while it shares its windows.";
inline constexpr std::chrono::seconds kShortWait{5};
inline constexpr std::chrono::seconds kLongWait{60};

// 5 s while a code was sent, while waiting to join, while another
// computer's request is open or a reset is pending; else 60 s.
std::chrono::seconds worker_wait(const AccountStage& stage, bool join_requests, bool pending_reset);

// What a tick leaves for the status: only an unreachable service is kept.
std::optional<ServiceError> kept_problem(const ServiceResult<void>& tick);

// Stay awake only when sharing, signed in, asked to, and on mains power;
// the power source is asked only when the first three hold.
bool shall_stay_awake(bool sharing, bool signed_in, bool stay_awake, const std::function<bool()>& on_mains);

// Returns at once without an account flow, else when the app closes.
void run_worker(App& app);
// Takes or releases the power request as the settings ask, and tells the
// account flow whether one is held.
void apply_stay_awake(App& app);

}  // namespace pavrel::app
