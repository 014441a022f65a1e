#include "pavrel/core/host/reachable_addresses.hpp"

#include <algorithm>

#include "pavrel/core/os/network_interfaces.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/base/thread.hpp"

namespace pavrel {
namespace {

std::optional<std::uint8_t> rank_v4(std::span<const std::uint8_t> b) {
  const std::uint8_t a = b[0];
  const std::uint8_t second = b[1];
  if (a == 127) return std::nullopt;              // loopback
  if (a >= 224 && a <= 239) return std::nullopt;  // multicast
  if (a == 0 || a >= 240) return std::nullopt;    // this network, reserved
  if (a == 169 && second == 254) return std::nullopt;  // link-local
  if (a == 100 && second >= 64 && second <= 127) return 0;
  if ((a == 192 && second == 168) || (a == 172 && second >= 16 && second <= 31) || a == 10) return 2;
  return 3;
}

std::optional<std::uint8_t> rank_v6(std::span<const std::uint8_t> b) {
  const auto word = [&](std::size_t i) { return static_cast<std::uint16_t>(b[2 * i] << 8 | b[2 * i + 1]); };
  // ::, ::1 and the IPv4-mapped and -compatible forms all begin with 64 zero bits.
  if (std::all_of(b.begin(), b.begin() + 8, [](std::uint8_t x) { return x == 0; })) return std::nullopt;
  if (b[0] == 0xff) return std::nullopt;                      // multicast
  if ((word(0) & 0xffc0) == 0xfe80) return std::nullopt;      // link-local
  if (word(0) == 0xfd7a && word(1) == 0x115c && word(2) == 0xa1e0) return 0;
  if ((word(0) & 0xfe00) == 0xfc00) return 2;                 // unique local
  return 1;
}

}  // namespace

std::optional<std::uint8_t> rank_address(const os::IpAddress& address) {
  return address.is_v6() ? rank_v6(address.bytes()) : rank_v4(address.bytes());
}

std::vector<os::IpAddress> rank_and_order(const std::vector<os::IpAddress>& addresses) {
  std::vector<std::pair<std::uint8_t, os::IpAddress>> ranked;
  for (const os::IpAddress& address : addresses) {
    const auto rank = rank_address(address);
    if (!rank) continue;
    if (std::any_of(ranked.begin(), ranked.end(), [&](const auto& kept) { return kept.second == address; })) {
      continue;
    }
    ranked.emplace_back(*rank, address);
  }
  // Four ranks: one pass per rank keeps the given order among equals.
  std::vector<os::IpAddress> ordered;
  ordered.reserve(ranked.size());
  for (std::uint8_t rank = 0; rank <= 3; ++rank) {
    for (const auto& [its_rank, address] : ranked) {
      if (its_rank == rank) ordered.push_back(address);
    }
  }
  return ordered;
}

std::vector<os::IpAddress> list_reachable_addresses() { return rank_and_order(os::list_interface_addresses()); }

std::vector<std::pair<Address, os::IpAddress>> probe_targets(const std::vector<Address>& addresses) {
  std::vector<std::pair<Address, os::IpAddress>> targets;
  for (const Address& address : addresses) {
    if (auto ip = os::parse_ip_address(address.host)) targets.emplace_back(address, *ip);
  }
  return targets;
}

void probe_address(Address entry, os::IpAddress ip, std::chrono::nanoseconds timeout, Sender<Address> found) {
  auto connected = os::Socket::connect(os::socket_address(ip.bytes(), entry.port), timeout);
  if (!connected) return;
  connected->close();
  (void)found.send(std::move(entry));
}

std::optional<Address> find_reachable_address(const std::vector<Address>& addresses, std::chrono::nanoseconds timeout,
                                              OwnedThreads& probes) {
  auto targets = probe_targets(addresses);
  if (targets.empty()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto [sender, receiver] = make_channel<Address>();
  {
    // The channel closes once every probe has let its sender go.
    auto own = std::move(sender);
    // A probe the system has no thread for is an address left untried: the
    // others still answer, and the next refresh probes them all again.
    for (auto& [entry, ip] : targets) (void)probes.try_start(probe_address, std::move(entry), ip, timeout, own);
  }
  auto first = receiver.recv_until(deadline);
  if (!first) return std::nullopt;
  return std::move(*first);
}

}  // namespace pavrel
