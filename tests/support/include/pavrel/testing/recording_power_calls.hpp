#pragma once
// Power calls that record what is created, set, cleared and closed, in
// order, and refuse on demand.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/windows/power.hpp"

namespace pavrel::win::testing {

class RecordingPowerCalls final : public PowerCalls {
 public:
  bool refuse_create = false;
  bool refuse_display = false;
  bool refuse_system = false;
  std::optional<std::uint8_t> ac_line = 1;

  std::map<Handle, std::string> open;            // handle → reason
  std::set<std::pair<Handle, PowerRequestType>> set;
  std::vector<std::string> calls;
  int nudges = 0;

  std::expected<Handle, std::string> create_request(std::string_view reason) override {
    calls.push_back("create");
    if (refuse_create) return std::unexpected(std::string("Call not implemented."));
    const Handle handle = next_++;
    open[handle] = std::string(reason);
    return handle;
  }
  std::expected<void, std::string> set_request(Handle handle, PowerRequestType type) override {
    calls.push_back(type == PowerRequestType::display_required ? "set display" : "set system");
    if ((type == PowerRequestType::display_required && refuse_display) ||
        (type == PowerRequestType::system_required && refuse_system)) {
      return std::unexpected(std::string("Access is denied."));
    }
    set.insert({handle, type});
    return {};
  }
  void clear_request(Handle handle, PowerRequestType type) override {
    calls.push_back(type == PowerRequestType::display_required ? "clear display" : "clear system");
    set.erase({handle, type});
  }
  void close(Handle handle) override {
    calls.push_back("close");
    open.erase(handle);
  }
  void nudge_pointer() override { ++nudges; }
  std::optional<std::uint8_t> ac_line_status() override { return ac_line; }

 private:
  Handle next_ = 100;
};

}  // namespace pavrel::win::testing
