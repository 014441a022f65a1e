// The relay client's trusted roots, read from the system's store into the
// TLS library's.

#include "relay/relay_roots.hpp"

#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ssl/context.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "pavrel/core/os/tls_roots.hpp"

namespace pavrel::relay {

bool load_roots(boost::asio::ssl::context& tls, const std::string& trusted_pem) {
  boost::system::error_code ec;
  if (!trusted_pem.empty()) {
    tls.add_certificate_authority(boost::asio::buffer(trusted_pem), ec);
    return !ec;
  }
  const auto system_roots = os::system_root_certificates();
  if (system_roots.empty()) {
    tls.set_default_verify_paths(ec);
    return !ec;
  }
  X509_STORE* store = SSL_CTX_get_cert_store(tls.native_handle());
  for (const auto& der : system_roots) {
    const unsigned char* bytes = der.data();
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    if (certificate != nullptr) {
      X509_STORE_add_cert(store, certificate);
      X509_free(certificate);
    }
  }
  return true;
}

}  // namespace pavrel::relay
