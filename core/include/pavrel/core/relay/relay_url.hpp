#pragma once
// The relay's addresses and the header that carries a ticket, checked before
// anything is sent: a ticket is a bearer credential, so it goes only to a
// relay reached over TLS.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pavrel {

// A wss URL taken apart: the host (brackets removed from an IPv6 literal),
// the port (443 unless given), the request target (from the first "/", "/"
// when none) and the Host header's text.
struct RelayUrl {
  std::string host;
  std::uint16_t port = 443;
  std::string target;
  std::string host_header;
  bool host_is_ip = false;
  bool operator==(const RelayUrl&) const = default;
};

// Nothing for a URL that is not "wss://" with a host: a plain "ws://" one
// would carry the ticket in the clear.
std::optional<RelayUrl> parse_relay_url(std::string_view url);

// The sub-protocol every connection to the relay names, before its ticket.
inline constexpr std::string_view kRelaySubProtocol = "pavrel.relay.1";
// The value of the "sec-websocket-protocol" request header: the sub-protocol,
// a comma, a blank and the ticket. Nothing when the ticket holds a control
// character other than tab, or DEL.
std::optional<std::string> relay_protocol_header(std::string_view ticket);

}  // namespace pavrel
