#include "pavrel/testing/identity.hpp"

namespace pavrel::testing {

DeviceIdentity identity(std::uint8_t fill) {
  DeviceIdentity::Key seed{};
  seed.fill(fill);
  return DeviceIdentity::from_seed(seed);
}

}  // namespace pavrel::testing
