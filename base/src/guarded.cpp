#include "pavrel/base/guarded.hpp"

#include <cstdio>
#include <cstdlib>

namespace pavrel {

void lock_holder_failed(std::string_view label) noexcept {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(label.size()), label.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace pavrel
