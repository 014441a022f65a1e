#pragma once
// The worker loop, the program's heartbeat: it ticks the account flow,
// applies stay-awake, keeps the last unreachable-service error for the
// status and refreshes the account, then waits 5 or 60 seconds or until
// woken.

#include <chrono>
#include <optional>

#include "pavrel/core/account/flow/account_flow.hpp"

namespace pavrel::app {

struct App;

inline constexpr std::chrono::seconds kShortWait{5};
inline constexpr std::chrono::seconds kLongWait{60};

// 5 s while a code was sent, while waiting to join, while another
// computer's request is open or a reset is pending; else 60 s.
std::chrono::seconds worker_wait(const AccountStage& stage, bool join_requests, bool pending_reset);

// What a tick leaves for the status: only an unreachable service is kept.
std::optional<ServiceError> kept_problem(const ServiceResult<void>& tick);

// Returns at once without an account flow, else when the app closes.
void run_worker(App& app);

}  // namespace pavrel::app
