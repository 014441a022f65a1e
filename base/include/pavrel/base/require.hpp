#pragma once
// Preconditions that guard memory or what goes on the wire. Unlike assert,
// they hold in every build: a caller that breaks one is a bug that must not
// go on to write past a buffer or sign a malformed entry.

#include <string_view>

namespace pavrel {

[[noreturn]] void precondition_failed(std::string_view what) noexcept;

inline void require(bool condition, std::string_view what) noexcept {
  if (!condition) precondition_failed(what);
}

}  // namespace pavrel
