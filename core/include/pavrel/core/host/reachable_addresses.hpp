#pragma once
// Where this computer can be reached, best first, and which of another
// computer's reported addresses answers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "pavrel/core/channel/address.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/os/ip_address.hpp"

namespace pavrel {

// 0 the most preferred to 3 the least: 0 for the overlay network's ranges
// (IPv4 100.64.0.0/10, IPv6 fd7a:115c:a1e0::/48), 1 for other global IPv6,
// 2 for private ranges and unique local IPv6, 3 for other IPv4. Nothing for
// addresses another computer cannot use: loopback, unspecified, multicast,
// link-local, reserved, and IPv6 whose first 64 bits are zero.
std::optional<std::uint8_t> rank_address(const os::IpAddress& address);

// The ranked addresses of the list, each once (where it first stands),
// ordered by rank and otherwise as given.
std::vector<os::IpAddress> rank_and_order(const std::vector<os::IpAddress>& addresses);

// This computer's addresses worth reporting, best first; empty when the
// system cannot list its interfaces.
std::vector<os::IpAddress> list_reachable_addresses();

// The entries whose host is an IP address literal, with that address, in
// list order; host names are skipped, never looked up.
std::vector<std::pair<Address, os::IpAddress>> probe_targets(const std::vector<Address>& addresses);

// The first entry that accepts a TCP connection within the time-out; probes
// run in parallel and send nothing. Nothing at once when no entry is an IP
// literal, and as soon as every probe has failed. The answer does not wait
// for the other probes: they run on among the probes, each for at
// most the time-out, and their owner joins them.
std::optional<Address> find_reachable_address(const std::vector<Address>& addresses, std::chrono::nanoseconds timeout,
                                              OwnedThreads& probes);

// One probe's thread: connects, closes at once, and tells the entry when it
// connected; a waiter that has gone drops it.
void probe_address(Address entry, os::IpAddress ip, std::chrono::nanoseconds timeout, Sender<Address> found);

}  // namespace pavrel
