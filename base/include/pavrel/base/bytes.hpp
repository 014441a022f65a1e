#pragma once
// Owned bytes: what every layer passes around for payloads, keys and files.

#include <cstdint>
#include <vector>

namespace pavrel {

using Bytes = std::vector<std::uint8_t>;

}  // namespace pavrel
