#pragma once
// This computer's advertisement on the local network (DNS-SD) as the app's
// Advertised, through the DNS-SD calls the composition hands in: withdrawn
// when sharing stops.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pavrel/app/app_parts.hpp"

namespace pavrel::win {
class DnsApi;
}  // namespace pavrel::win

namespace pavrel::app::win32 {

// The sharing parts' advertise: the host announced through `dns` under its
// name, port, account tag, key and machine id; or why it could not be. A
// registration that Windows fails after taking it is told to
// `refused_later`, in the system's words.
std::expected<std::unique_ptr<Advertised>, std::string> advertise_on_network(
    win::DnsApi& dns, std::string_view name, std::uint16_t port, std::string_view account_tag, std::string_view key,
    std::string_view machine_id, std::function<void(const std::string& reason)> refused_later);

}  // namespace pavrel::app::win32
