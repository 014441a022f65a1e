#include "pavrel/core/spawn_thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace pavrel {

void thread_spawn_failed() noexcept {
  std::fputs("failed to spawn thread\n", stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace pavrel
