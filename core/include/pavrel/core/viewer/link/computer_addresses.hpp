#pragma once
// Per computer, the addresses the app may dial: the candidates last given
// and those already tried while the candidates stayed the same.

#include <map>
#include <string>
#include <vector>

#include "pavrel/core/channel/address.hpp"

namespace pavrel {

struct ComputerAddresses {
  std::vector<Address> candidates;
  std::vector<Address> used;
};

// Keyed by the computer's key text.
using ComputerAddressMap = std::map<std::string, ComputerAddresses>;

// Stores the candidates (a changed list, even only reordered, forgets the
// used ones) and returns those neither skipped by host text nor used.
std::vector<Address> merge_computer_addresses(ComputerAddressMap& map, const std::string& key,
                                              const std::vector<Address>& candidates,
                                              const std::vector<std::string>& skip);

// Records an address as used, for a computer already merged.
void push_computer_address(ComputerAddressMap& map, const std::string& key, const Address& address);

}  // namespace pavrel
