#pragma once
// Collects what the host side reports, for tests to wait on and compare.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "pavrel/core/host/host_activity.hpp"

namespace pavrel::testing {

class ActivityRecorder {
 public:
  // A callback that records into this recorder; it may outlive the test's
  // scope on a thread that has not ended yet.
  HostActivityCallback callback();

  std::vector<HostActivity> activities() const;
  // Waits (at most a minute, so that a broken test ends) until n records
  // have come; gives whether they have.
  bool wait_for(std::size_t n) const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable added;
    std::vector<HostActivity> activities;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pavrel::testing
