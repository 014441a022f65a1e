#include "pavrel/base/require.hpp"

#include <cstdio>
#include <cstdlib>

namespace pavrel {

void precondition_failed(std::string_view what) noexcept {
  std::fprintf(stderr, "precondition failed: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace pavrel
