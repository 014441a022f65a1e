#include "pavrel/core/viewer/link/link_config.hpp"

#include <thread>

namespace pavrel {

LinkConfig LinkConfig::create() {
  LinkConfig config;
  config.peer_options = PeerOptions::create();
  config.clock = system_clock();
  config.sleep = [](std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); };
  return config;
}

}  // namespace pavrel
