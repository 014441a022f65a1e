// Reads a stored record of what is under way from arbitrary bytes, as a
// damaged or tampered store would give it. Nothing may crash, and whatever
// loads, saved again, loads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pavrel/core/account/flow/under_way.hpp"
#include "pavrel/core/account/secret_store.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pavrel::MemorySecretStore store;
  if (!store.store("service-under-way", std::span(data, size))) std::abort();
  const pavrel::UnderWay loaded = pavrel::load_under_way(store);
  if (!pavrel::save_under_way(loaded, store)) {
    // Only a text that is not UTF-8 cannot be written; it can never have
    // been read from JSON in the first place.
    std::abort();
  }
  if (pavrel::load_under_way(store) != loaded) std::abort();
  return 0;
}
