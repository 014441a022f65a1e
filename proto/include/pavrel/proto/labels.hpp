#pragma once
// The fixed ASCII labels that this program mixes into hashes, key
// derivations, signatures and the Noise prologue. Every computer must use
// byte-for-byte the same texts, so each length is pinned at compile time:
//
//   inline constexpr std::string_view kExample = "pavrel example v1";
//   static_assert(kExample.size() == 17);

#include <string_view>

namespace pavrel::labels {}  // namespace pavrel::labels
