#pragma once
// The web relay client: while sharing runs with the web allowed, the host
// waits at the relay on one WebSocket and bridges every browser the relay
// names to its own loopback web listener. It runs on a thread of its own and
// reports nothing; every failure ends in a new attempt after a delay.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/core/relay/relay_delay.hpp"
#include "pavrel/core/relay/relay_limits.hpp"
#include "pavrel/core/relay/web_ticket_source.hpp"

namespace pavrel {

// What only tests change: the program always uses the defaults.
struct RelayClientTestOptions {
  // Every wait (delays, jitter, the ping period, the open limits) is on this
  // clock; null for the system clock. Each deadline is noted on the clock
  // as it is set (Clock::note_deadline), so a test moves a manual clock only
  // once the wait it means has begun.
  std::shared_ptr<const Clock> clock;
  // The random byte of the jitter; empty for the system's random source.
  RandomByte random;
  // A PEM certificate trusted as the only root, for a relay on loopback.
  // Peers and their names are checked as ever.
  std::string trusted_certificate_pem;
  // The pairs running at once.
  std::size_t pair_limit = kRelayPairLimit;
};

class RelayClient {
 public:
  RelayClient();
  RelayClient(RelayClient&&) noexcept;
  RelayClient& operator=(RelayClient&&) noexcept;
  RelayClient(const RelayClient&) = delete;
  RelayClient& operator=(const RelayClient&) = delete;
  // Stops the client as stop does.
  ~RelayClient();

  // Sets the stop signal and waits until the relay thread has ended: every
  // pair bridge is closed, and a ticket request still running is waited
  // for. Safe to call twice.
  void stop();

  // The relay thread and its stop signal, made by start_relay_client.
  struct Running;
  explicit RelayClient(std::unique_ptr<Running> running);

 private:
  std::unique_ptr<Running> running_;
};

// Starts the relay thread and returns at once; the first attempt at waiting
// starts as soon as the thread runs.
RelayClient start_relay_client(std::shared_ptr<WebTicketSource> source, const os::SocketAddress& web_address,
                               RelayClientTestOptions test_options = {});

}  // namespace pavrel
