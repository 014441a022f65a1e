#pragma once
// One computer of the account as the app lists it: the member from the
// account log joined with what the service last saw of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/core/channel/address.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/account_log.hpp"

namespace pavrel {

struct ListedComputer {
  std::optional<std::uint64_t> last_seen;  // seconds since 1970
  Member member;
  std::vector<Address> reach;  // at most kListedReachLimit
  std::uint64_t added = 0;     // of the latest root or add entry; 0 without one
  bool this_one = false;
  bool operator==(const ListedComputer&) const = default;
};

inline constexpr std::size_t kListedReachLimit = 9;

// The service's addresses worth trying, in its order: only IP literals that
// rank_address ranks, so that nothing the service says makes this computer
// look up a name or try loopback, link-local or multicast addresses; cut
// after kListedReachLimit.
std::vector<Address> reach_worth_keeping(const std::vector<Address>& reach);

// The log's members in its order, each with the first record of `seen`
// under its signing key (none without a list).
std::vector<ListedComputer> list_account_computers(const AccountLog& log, const std::optional<std::vector<Seen>>& seen,
                                                   const Key32& own_sign);

}  // namespace pavrel
