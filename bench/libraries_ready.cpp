// Compiled into every benchmark program: the libraries are initialised
// before the first benchmark runs, so that our paths and their limits are
// both timed on the fast code each library picks at initialisation (an
// uninitialised libsodium runs its portable ChaCha20 and hash).

#include <openssl/crypto.h>
#include <sodium.h>

#include <cstdlib>

namespace {

struct LibrariesReady {
  LibrariesReady() {
    if (sodium_init() < 0) std::abort();
    if (OPENSSL_init_crypto(0, nullptr) != 1) std::abort();
  }
};

const LibrariesReady ready;

}  // namespace
