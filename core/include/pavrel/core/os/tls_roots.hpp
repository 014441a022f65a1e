#pragma once
// Where TLS finds the roots it trusts: the system's certificate store on
// Windows (the TLS library there has no bundle of its own), the library's
// configured bundle elsewhere.

namespace pavrel::os {

// Whether TLS peers are checked against the system's own root store.
bool tls_roots_from_system_store();

}  // namespace pavrel::os
