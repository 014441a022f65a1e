#pragma once
// What this computer tells a peer about itself in its hello, and how long it
// waits for a session to open.

#include <chrono>
#include <string>

#include "pavrel/proto/window_records.hpp"

namespace pavrel {

struct PeerOptions {
  std::string name;        // sent as machineName
  std::string id;          // sent as machineID
  std::chrono::milliseconds session_timeout{10'000};
  Platform platform = Platform::windows;

  // This computer's name, a new random id, 10 seconds and windows.
  static PeerOptions create();
};

}  // namespace pavrel
