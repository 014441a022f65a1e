// Where sinks live in sanitized builds: each an allocation of its own, so
// that the sanitizer sees a sink used after its end (sink_blocks.cpp reuses
// their blocks in the other builds).

#include <cstddef>
#include <new>

#include "json_sink.hpp"

namespace pavrel {

void* JsonSink::operator new(std::size_t size) { return ::operator new(size); }

void JsonSink::operator delete(void* block, std::size_t) noexcept { ::operator delete(block); }

}  // namespace pavrel
