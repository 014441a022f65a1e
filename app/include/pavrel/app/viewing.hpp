#pragma once
// The viewing state of the current account. For now a stand-in that keeps
// what it was last given and asks for no probes, so that start-up and the
// refresh can hand it what they have.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/app/app_log.hpp"
#include "pavrel/core/channel/address.hpp"
#include "pavrel/core/channel/peer_options.hpp"
#include "pavrel/proto/account_handle.hpp"

namespace pavrel::app {

// Another computer of the account with where it can be reached.
struct ComputerReach {
  std::string key;  // key_text of its Noise key
  std::string name;
  std::vector<Address> reach;
  bool operator==(const ComputerReach&) const = default;
};

// One computer's addresses to probe.
struct ProbeJob {
  std::string key;
  std::vector<Address> reach;
};

// A probe's answer.
struct ProbeResult {
  std::string key;
  Address found;
};

class Viewing {
 public:
  Viewing(std::shared_ptr<AccountHandle> account, PeerOptions options, std::shared_ptr<Log> log);

  std::vector<ProbeJob> rebuild_links(const std::vector<ComputerReach>& computers,
                                      const std::vector<std::string>& own_addresses);
  void refresh(const std::string& account_tag, const std::vector<std::string>& keys,
               const std::vector<ProbeResult>& results);
  // Opens the window of the computer with this link key; for now kept.
  void open_window(const std::string& key, std::uint32_t window);

  [[nodiscard]] const std::shared_ptr<AccountHandle>& account() const { return account_; }
  [[nodiscard]] const std::vector<ComputerReach>& last_computers() const { return computers_; }
  [[nodiscard]] const std::vector<std::string>& last_own_addresses() const { return own_addresses_; }
  [[nodiscard]] const std::string& last_tag() const { return tag_; }
  [[nodiscard]] const std::vector<std::string>& last_keys() const { return keys_; }
  [[nodiscard]] const std::vector<std::pair<std::string, std::uint32_t>>& opened() const { return opened_; }

 private:
  std::shared_ptr<AccountHandle> account_;
  PeerOptions options_;
  std::shared_ptr<Log> log_;
  std::vector<ComputerReach> computers_;
  std::vector<std::string> own_addresses_;
  std::string tag_;
  std::vector<std::string> keys_;
  std::vector<std::pair<std::string, std::uint32_t>> opened_;
};

}  // namespace pavrel::app
