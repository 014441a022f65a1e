#pragma once
// Computers made from fixed seeds, so that a test, benchmark or fuzz target
// meets the same identities, keys and signatures in every run.

#include <cstdint>

#include "pavrel/proto/device_identity.hpp"

namespace pavrel::testing {

// The same identity for the same fill byte in every run: its seed is the
// byte repeated.
DeviceIdentity identity(std::uint8_t fill);

}  // namespace pavrel::testing
