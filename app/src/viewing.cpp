#include "pavrel/app/viewing.hpp"

#include <utility>

namespace pavrel::app {

Viewing::Viewing(std::shared_ptr<AccountHandle> account, PeerOptions options, std::shared_ptr<Log> log)
    : account_(std::move(account)), options_(std::move(options)), log_(std::move(log)) {}

std::vector<ProbeJob> Viewing::rebuild_links(const std::vector<ComputerReach>& computers,
                                             const std::vector<std::string>& own_addresses) {
  computers_ = computers;
  own_addresses_ = own_addresses;
  return {};
}

void Viewing::refresh(const std::string& account_tag, const std::vector<std::string>& keys,
                      const std::vector<ProbeResult>&) {
  tag_ = account_tag;
  keys_ = keys;
}

void Viewing::open_window(const std::string& key, std::uint32_t window) { opened_.emplace_back(key, window); }

}  // namespace pavrel::app
