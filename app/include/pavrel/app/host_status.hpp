#pragma once
// The sharing status that the tray and the pages show: who is connected,
// how many of this computer's windows are open elsewhere, and whether a host
// runs. One lives for the whole run behind its "status" lock.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "pavrel/base/guarded.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/host/host_activity.hpp"

namespace pavrel::app {

struct HostStateKinds {
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  struct Off {
    bool operator==(const Off&) const = default;
  };
  struct On {
    std::string address;
    std::uint16_t port = 0;
    bool operator==(const On&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<SignedOut, Off, On, Failed>;
};

struct HostState : TaggedVariant<HostStateKinds> {
  using TaggedVariant::TaggedVariant;
  bool operator==(const HostState& other) const { return value() == other.value(); }
};

// The status's word for the state: "signedout", "off", "on" or "failed".
const char* host_state_text(const HostState& state);

struct HostStatus {
  std::vector<std::string> viewers;  // in order of connection, duplicates kept
  HostState state = HostState::Off{};
  std::size_t open_windows = 0;

  // Replaces the state; any state but On starts viewers and windows afresh.
  void set_state(HostState next);
  // One report of the host; whether the tray has to be refreshed.
  bool apply(const HostActivity& activity);
};

using SharedHostStatus = Guarded<HostStatus>;

// Sorted by bytes, duplicates dropped.
std::vector<std::string> viewer_names(std::vector<std::string> names);

}  // namespace pavrel::app
