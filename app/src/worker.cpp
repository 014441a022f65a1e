#include "pavrel/app/worker.hpp"

#include "pavrel/app/account_refresh.hpp"
#include "pavrel/app/app.hpp"
#include "pavrel/app/stay_awake.hpp"

namespace pavrel::app {

std::chrono::seconds worker_wait(const AccountStage& stage, bool join_requests, bool pending_reset) {
  if (stage.is<AccountStage::CodeSent>() || stage.is<AccountStage::Waiting>()) return kShortWait;
  if (join_requests || pending_reset) return kShortWait;
  return kLongWait;
}

std::optional<ServiceError> kept_problem(const ServiceResult<void>& tick) {
  if (!tick && tick.error().is<ServiceError::Unreachable>()) return tick.error();
  return std::nullopt;
}

void run_worker(App& app) {
  if (!app.flow) return;
  for (;;) {
    const ServiceResult<void> tick = app.flow->tick();
    // A tick may have waited for a service that does not answer: a close
    // asked meanwhile is not kept waiting for the refresh's calls as well.
    if (app.woken.lock()->closing) return;
    apply_stay_awake(app);
    *app.problem.lock() = kept_problem(tick);
    refresh(app);
    const auto wait = worker_wait(app.flow->stage(), !app.flow->join_requests().empty(),
                                  app.flow->pending_reset().has_value());
    auto held = app.woken.lock();
    if (held->closing) return;
    const Clock::Instant deadline = app.clock->now() + wait;
    app.clock->wait_until(held.native(), app.wake_signal, deadline,
                          [&] { return held->woken || held->closing; });
    held->woken = false;
    if (held->closing) return;
  }
}

}  // namespace pavrel::app
