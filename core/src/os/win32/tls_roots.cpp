#include "pavrel/core/os/tls_roots.hpp"

#include <windows.h>
#include <wincrypt.h>

namespace pavrel::os {

bool tls_roots_from_system_store() { return true; }

std::vector<std::vector<std::uint8_t>> system_root_certificates() {
  std::vector<std::vector<std::uint8_t>> roots;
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
  return roots;
}

}  // namespace pavrel::os
