#include "pavrel/app/host_status.hpp"

#include <algorithm>
#include <utility>

namespace pavrel::app {

const char* host_state_text(const HostState& state) {
  if (state.is<HostState::SignedOut>()) return "signedout";
  if (state.is<HostState::Off>()) return "off";
  if (state.is<HostState::On>()) return "on";
  return "failed";
}

void HostStatus::set_state(HostState next) {
  state = std::move(next);
  if (!state.is<HostState::On>()) {
    viewers.clear();
    open_windows = 0;
  }
}

bool HostStatus::apply(const HostActivity& activity) {
  if (const auto* connected = activity.get_if<HostActivity::Connected>()) {
    viewers.push_back(connected->name);
    return true;
  }
  if (const auto* left = activity.get_if<HostActivity::Left>()) {
    if (auto found = std::find(viewers.begin(), viewers.end(), left->name); found != viewers.end()) {
      viewers.erase(found);
    }
    return true;
  }
  if (activity.is<HostActivity::StreamOpened>()) {
    ++open_windows;
    return true;
  }
  if (activity.is<HostActivity::StreamEnded>()) {
    if (open_windows > 0) --open_windows;
    return true;
  }
  return false;
}

std::vector<std::string> viewer_names(std::vector<std::string> names) {
  // std::string compares by bytes as unsigned char, a prefix first.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace pavrel::app
