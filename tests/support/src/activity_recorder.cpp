#include "pavrel/testing/activity_recorder.hpp"

namespace pavrel::testing {

HostActivityCallback ActivityRecorder::callback() {
  return [state = state_](HostActivity activity) {
    {
      std::lock_guard held(state->mutex);
      state->activities.push_back(std::move(activity));
    }
    state->added.notify_all();
  };
}

std::vector<HostActivity> ActivityRecorder::activities() const {
  std::lock_guard held(state_->mutex);
  return state_->activities;
}

bool ActivityRecorder::wait_for(std::size_t n) const {
  std::unique_lock held(state_->mutex);
  return state_->added.wait_for(held, std::chrono::minutes(1), [&] { return state_->activities.size() >= n; });
}

}  // namespace pavrel::testing
