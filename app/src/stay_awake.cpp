#include "pavrel/app/stay_awake.hpp"

#include <utility>

#include "pavrel/app/app.hpp"

namespace pavrel::app {

bool shall_stay_awake(bool sharing, bool signed_in, bool stay_awake, const std::function<bool()>& on_mains) {
  return sharing && signed_in && stay_awake && on_mains();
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
