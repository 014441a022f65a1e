// The DNS-SD advertisement held as the app's Advertised.
#include "pavrel/app/win32/network_advert.hpp"

#include <utility>

#include "pavrel/windows/advertisement.hpp"

namespace pavrel::app::win32 {
namespace {

class NetworkAdvert final : public Advertised {
 public:
  explicit NetworkAdvert(win::Advertisement advertisement) : advertisement_(std::move(advertisement)) {}
  void withdraw() override { advertisement_.withdraw(); }

 private:
  win::Advertisement advertisement_;
};

}  // namespace

std::expected<std::unique_ptr<Advertised>, std::string> advertise_on_network(
    win::DnsApi& dns, std::string_view name, std::uint16_t port, std::string_view account_tag, std::string_view key,
    std::string_view machine_id, std::function<void(const std::string& reason)> refused_later) {
  auto advertised = win::advertise_host(dns, name, port, account_tag, key, machine_id, std::move(refused_later));
  if (!advertised) return std::unexpected(advertised.error());
  return std::make_unique<NetworkAdvert>(std::move(*advertised));
}

}  // namespace pavrel::app::win32
