#include "pavrel/core/viewer/link/computer_addresses.hpp"

#include <algorithm>

namespace pavrel {

std::vector<Address> merge_computer_addresses(ComputerAddressMap& map, const std::string& key,
                                              const std::vector<Address>& candidates,
                                              const std::vector<std::string>& skip) {
  auto [found, inserted] = map.try_emplace(key, ComputerAddresses{candidates, {}});
  ComputerAddresses& record = found->second;
  if (!inserted && record.candidates != candidates) {
    record.candidates = candidates;
    record.used.clear();
  }
  std::vector<Address> result;
  for (const Address& candidate : candidates) {
    if (std::find(skip.begin(), skip.end(), candidate.host) != skip.end()) continue;
    if (std::find(record.used.begin(), record.used.end(), candidate) != record.used.end()) continue;
    result.push_back(candidate);
  }
  return result;
}

void push_computer_address(ComputerAddressMap& map, const std::string& key, const Address& address) {
  auto found = map.find(key);
  if (found != map.end()) found->second.used.push_back(address);
}

}  // namespace pavrel
