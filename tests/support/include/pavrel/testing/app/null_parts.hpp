#pragma once
// Parts that do nothing, given by name by the tests that have no use for a
// part: a browse that finds no one, portals that open nothing and no
// viewer platform; a backend with nothing to share, an advertisement that
// announces nothing, no addresses and power calls that refuse.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/app/app_parts.hpp"
#include "pavrel/app/viewing.hpp"
#include "pavrel/windows/power.hpp"

namespace pavrel::app::testing {

// Refuses every request; reports mains power.
class NullPower final : public win::PowerCalls {
 public:
  std::expected<Handle, std::string> create_request(std::string_view) override {
    return std::unexpected(std::string("No power requests here."));
  }
  std::expected<void, std::string> set_request(Handle, win::PowerRequestType) override { return {}; }
  void clear_request(Handle, win::PowerRequestType) override {}
  void close(Handle) override {}
  void nudge_pointer() override {}
  std::optional<std::uint8_t> ac_line_status() override { return 1; }
};

ViewingParts null_viewing_parts();
SharingParts null_sharing_parts();

}  // namespace pavrel::app::testing
