#include "pavrel/core/os/tls_roots.hpp"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

namespace pavrel::os {

bool tls_roots_from_system_store() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

std::vector<std::vector<std::uint8_t>> system_root_certificates() {
  std::vector<std::vector<std::uint8_t>> roots;
#ifdef _WIN32
  HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
  if (store == nullptr) {
    return roots;
  }
  PCCERT_CONTEXT context = nullptr;
  while ((context = CertEnumCertificatesInStore(store, context)) != nullptr) {
    const auto* bytes = context->pbCertEncoded;
    roots.emplace_back(bytes, bytes + context->cbCertEncoded);
  }
  CertCloseStore(store, 0);
#endif
  return roots;
}

}  // namespace pavrel::os
