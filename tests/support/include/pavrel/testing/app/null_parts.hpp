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

// A first port with the eleven that sharing walks through all free a moment
// ago, away from the ports the program itself walks (which the program's
// own tests watch while these run beside them), and below the ports the
// system hands to outgoing connections (from 32768 on Linux, 49152 on
// Windows), so that the connections of tests running beside this one
// cannot take a port of the walk meanwhile. None when no run was free.
std::optional<std::uint16_t> free_sharing_port();

ViewingParts null_viewing_parts();
// Listens from free_sharing_port().
SharingParts null_sharing_parts();

}  // namespace pavrel::app::testing
