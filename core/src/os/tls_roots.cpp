#include "pavrel/core/os/tls_roots.hpp"

namespace pavrel::os {

bool tls_roots_from_system_store() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

}  // namespace pavrel::os
