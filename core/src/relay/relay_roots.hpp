#pragma once
// The root certificates the relay client trusts.

#include <string>

namespace boost::asio::ssl {
class context;
}

namespace pavrel::relay {

// Loads into `tls` the one trusted certificate of `trusted_pem` where it is
// given (a relay on loopback in tests), else the system's roots, else the
// TLS library's default paths; false where none could be loaded.
bool load_roots(boost::asio::ssl::context& tls, const std::string& trusted_pem);

}  // namespace pavrel::relay
