#include "pavrel/core/os/tls_roots.hpp"

namespace pavrel::os {

bool tls_roots_from_system_store() { return false; }

std::vector<std::vector<std::uint8_t>> system_root_certificates() { return {}; }

}  // namespace pavrel::os
