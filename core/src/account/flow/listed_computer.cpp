#include "pavrel/core/account/flow/listed_computer.hpp"

#include <algorithm>

#include "pavrel/core/host/reachable_addresses.hpp"
#include "pavrel/core/os/ip_address.hpp"

namespace pavrel {
namespace {

std::uint64_t added_at(const AccountLog& log, const Key32& sign) {
  const auto& entries = log.entries();
  const auto found = std::find_if(entries.rbegin(), entries.rend(),
                                  [&](const Entry& e) { return e.kind != Kind::remove && e.subjectSign == sign; });
  return found == entries.rend() ? 0 : found->at;
}

}  // namespace

std::vector<Address> reach_worth_keeping(const std::vector<Address>& reach) {
  std::vector<Address> kept;
  for (const Address& address : reach) {
    if (kept.size() == kListedReachLimit) break;
    const auto ip = os::parse_ip_address(address.host);
    if (ip && rank_address(*ip)) kept.push_back(address);
  }
  return kept;
}

std::vector<ListedComputer> list_account_computers(const AccountLog& log, const std::optional<std::vector<Seen>>& seen,
                                                   const Key32& own_sign) {
  std::vector<ListedComputer> listed;
  for (const Member& member : log.member_list()) {
    ListedComputer computer;
    computer.member = member;
    if (seen) {
      const auto record =
          std::find_if(seen->begin(), seen->end(), [&](const Seen& s) { return s.sign == member.sign; });
      if (record != seen->end()) {
        computer.last_seen = record->lastSeen;
        computer.reach = reach_worth_keeping(record->reach);
      }
    }
    computer.added = added_at(log, member.sign);
    computer.this_one = member.sign == own_sign;
    listed.push_back(std::move(computer));
  }
  return listed;
}

}  // namespace pavrel
