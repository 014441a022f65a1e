// Reads an account log as a peer or the account service would send it, and
// applies it: replay from the root, absorb into a known log, and merge both
// ways. Nothing may crash, and a log that replays must write and read back
// unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/account_log_merge.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace {

const pavrel::AccountLog& known_log() {
  static const pavrel::AccountLog log = [] {
    const auto identity = pavrel::testing::identity(1);
    return pavrel::AccountLog::new_root("acct", identity, "fuzz", "windows", 1);
  }();
  return log;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = pavrel::decode_entries(text);
  if (!entries) return 0;

  if (auto log = pavrel::AccountLog::from_entries(*entries)) {
    if (log->entries() != *entries) std::abort();
    auto again = pavrel::decode_entries(pavrel::encode_entries(log->entries()));
    if (!again || *again != *entries) std::abort();
    if (log->members().size() > entries->size()) std::abort();
  }

  pavrel::AccountLog local = known_log();
  const std::size_t added = local.absorb(*entries);
  if (local.entries().size() != known_log().entries().size() + added) std::abort();

  for (bool from_root : {true, false}) {
    const pavrel::LogMerge merged = known_log().merge(known_log().head(), *entries, from_root);
    const bool has_log = merged.kind == pavrel::MergeKind::Extends || merged.kind == pavrel::MergeKind::Diverges;
    if (merged.log.has_value() != has_log) std::abort();
  }
  return 0;
}
