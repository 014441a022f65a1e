#include "pavrel/app/worker.hpp"

#include <utility>

#include "pavrel/app/account_refresh.hpp"
#include "pavrel/app/app_state.hpp"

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

bool shall_stay_awake(bool sharing, bool signed_in, bool stay_awake, const std::function<bool()>& on_mains) {
  return sharing && signed_in && stay_awake && on_mains();
}

void run_worker(App& app) {
  if (!app.flow) return;
  for (;;) {
    const ServiceResult<void> tick = app.flow->tick();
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

void apply_stay_awake(App& app) {
  const auto [sharing, stay] = app.settings.with([](Settings& s) { return std::pair{s.sharing, s.stay_awake}; });
  const bool signed_in = app.account() != nullptr;
  win::PowerCalls& power = **app.sharing_parts.power;
  const bool wanted = shall_stay_awake(sharing, signed_in, stay, [&] { return win::on_mains_power(power); });
  auto held = app.awake.lock();
  if (wanted && !held->has_value()) {
    // A refusal keeps nothing; the next pass asks again.
    if (auto request = win::stay_awake(kStayAwakeReason, power)) *held = std::move(*request);
  } else if (!wanted && held->has_value()) {
    (*held)->release();
    held->reset();
  }
  if (app.flow) app.flow->set_awake(held->has_value());
}

}  // namespace pavrel::app
