#pragma once
// Computers, account logs and loopback connections for the tests of the
// secure channel.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pavrel/core/channel/noise_stream.hpp"
#include "pavrel/core/os/socket.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::testing {

// A log grown entry by entry, every entry signed by the root computer.
class LogBuilder {
 public:
  LogBuilder(const DeviceIdentity& root, std::string account);
  LogBuilder& add(const DeviceIdentity& computer);
  LogBuilder& remove(const DeviceIdentity& computer);
  [[nodiscard]] const AccountLog& log() const { return log_; }

 private:
  DeviceIdentity root_;
  AccountLog log_;
  std::uint64_t at_ = 1'700'000'000;
};

std::shared_ptr<AccountHandle> handle_for(const DeviceIdentity& computer, const AccountLog& log);

// A listener on an ephemeral port of a loopback address, or nothing when the
// machine lacks that address.
struct Loopback {
  os::Listener listener;
  Address address;
};
std::optional<Loopback> listen_on(const std::string& ip);

// Both ends of one connection: the viewer connects while the host accepts
// on another thread.
struct Both {
  std::optional<ConnResult<NoiseStream>> viewer;
  std::optional<ConnResult<NoiseStream>> host;
};
Both connect_pair(AccountHandle& viewer, AccountHandle& host, std::chrono::nanoseconds timeout,
                  const std::string& ip = "127.0.0.1");

}  // namespace pavrel::testing
