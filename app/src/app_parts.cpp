#include "pavrel/app/app_parts.hpp"

#include "pavrel/core/host/reachable_addresses.hpp"

namespace pavrel::app {

std::vector<std::string> reachable_address_texts() {
  std::vector<std::string> texts;
  for (const auto& address : list_reachable_addresses()) texts.push_back(os::ip_address_text(address));
  return texts;
}

}  // namespace pavrel::app
