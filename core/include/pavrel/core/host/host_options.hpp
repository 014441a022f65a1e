#pragma once
// What a host server is started with; every session gets a copy.

#include <chrono>
#include <memory>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/host/host_activity.hpp"

namespace pavrel {

struct HostOptions {
  // The handshake, admission and greeting must finish within it; afterwards
  // it bounds every write to the viewer.
  std::chrono::nanoseconds handshake_timeout = std::chrono::seconds(10);
  // The session loop's periodic checks run this far apart.
  std::chrono::nanoseconds tick = std::chrono::milliseconds(250);
  // How long opening one offered file may take (a cloud file may first have
  // to be fetched) before its sending gives up; the viewer's answers are
  // waited for without a limit.
  std::chrono::nanoseconds open_timeout = std::chrono::seconds(60);
  HostActivityCallback activity;  // empty: nobody listens
  bool swap_command_and_control = false;
  bool allow_web = false;
  // What the session loop's ticks are measured on.
  std::shared_ptr<const Clock> clock = system_clock();
};

}  // namespace pavrel
