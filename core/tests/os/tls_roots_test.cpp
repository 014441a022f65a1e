// The roots TLS trusts: on Windows the system store's certificates, each of
// which the TLS library must be able to read, or every connection to the
// relay would fail its certificate check; elsewhere the library's own bundle.

#include "pavrel/core/os/tls_roots.hpp"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>

namespace pavrel::os::tls_roots_test {
namespace {

TEST(TlsRootsTest, TheSystemStoreGivesRootsTheTlsLibraryReads) {
  const auto roots = system_root_certificates();
  if (!tls_roots_from_system_store()) {
    EXPECT_TRUE(roots.empty());
    return;
  }
  ASSERT_FALSE(roots.empty());
  RecordProperty("roots", static_cast<int>(roots.size()));
  std::size_t with_subject = 0;
  for (std::size_t index = 0; index < roots.size(); ++index) {
    SCOPED_TRACE(index);
    const auto& der = roots[index];
    const unsigned char* cursor = der.data();
    X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(der.size()));
    ASSERT_NE(certificate, nullptr);
    // One whole certificate, nothing before or after it.
    EXPECT_EQ(cursor, der.data() + der.size());
    if (X509_NAME_entry_count(X509_get_subject_name(certificate)) > 0) {
      ++with_subject;
    }
    X509_free(certificate);
  }
  EXPECT_GT(with_subject, 0u);
}

}  // namespace
}  // namespace pavrel::os::tls_roots_test
