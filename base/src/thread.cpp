#include "pavrel/base/thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace pavrel {

void thread_start_failed() noexcept {
  std::fputs("failed to spawn thread\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace pavrel
