#include "pavrel/testing/noise_peers.hpp"

#include "pavrel/core/channel/admission.hpp"

#include <thread>

namespace pavrel::testing {

LogBuilder::LogBuilder(const DeviceIdentity& root, std::string account)
    : root_(root), log_(AccountLog::new_root(std::move(account), root, "root", "windows", 1'700'000'000)) {}

LogBuilder& LogBuilder::add(const DeviceIdentity& computer) {
  Entry entry = log_.sign_add(root_, Member::from_identity(computer, "computer", "windows"), ++at_);
  (void)log_.apply(std::move(entry));
  return *this;
}

LogBuilder& LogBuilder::remove(const DeviceIdentity& computer) {
  Entry entry = log_.sign_remove(root_, computer.sign_key(), ++at_);
  (void)log_.apply(std::move(entry));
  return *this;
}

std::shared_ptr<AccountHandle> handle_for(const DeviceIdentity& computer, const AccountLog& log) {
  return AccountHandle::create(computer, log, std::nullopt, {}, {});
}

std::optional<Loopback> listen_on(const std::string& ip) {
  auto resolved = os::resolve(ip, 0);
  if (!resolved || resolved->empty()) return std::nullopt;
  auto listener = os::Listener::bind(resolved->front());
  if (!listener) return std::nullopt;
  auto port = listener->local_port();
  if (!port) return std::nullopt;
  return Loopback{std::move(*listener), Address{ip, *port}};
}

Both connect_pair(AccountHandle& viewer, AccountHandle& host, std::chrono::nanoseconds timeout,
                  const std::string& ip) {
  Both both;
  auto loopback = listen_on(ip);
  if (!loopback) return both;
  std::thread host_side([&] {
    auto socket = loopback->listener.accept();
    if (!socket) {
      both.host = std::unexpected(ConnectionError::from_io(socket.error()));
      return;
    }
    both.host = accept_peer(std::move(*socket), host, timeout);
  });
  both.viewer = connect_peer(loopback->address, viewer, timeout);
  host_side.join();
  return both;
}

}  // namespace pavrel::testing
