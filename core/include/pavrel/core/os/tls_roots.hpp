#pragma once
// Where TLS finds the roots it trusts: the system's certificate store on
// Windows (the TLS library there has no bundle of its own), the library's
// configured bundle elsewhere.

#include <cstdint>
#include <vector>

namespace pavrel::os {

// Whether TLS peers are checked against the system's own root store.
bool tls_roots_from_system_store();

// The DER encodings of the system store's trusted roots, for a TLS library
// that cannot read the store itself; empty where the library's own bundle
// serves.
std::vector<std::vector<std::uint8_t>> system_root_certificates();

}  // namespace pavrel::os
