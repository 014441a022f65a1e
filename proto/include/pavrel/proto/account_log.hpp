#pragma once
// The account's list of computers as a chain of signed entries, together with
// the members that replaying the chain produces. An entry joins a log only
// through AccountLog::apply, whose rules make the log self-certifying.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

class DeviceIdentity;
struct LogMerge;

// Why AccountLog::apply refused an entry, in this order.
enum class LogError : std::uint8_t {
  BadRoot = 0,
  NotAfterHead = 1,
  OtherAccount = 2,
  NotMember = 3,
  AlreadyMember = 4,
  BadSignature = 5,
  Malformed = 6,
  WebNotAllowed = 7,
};

class AccountLog {
 public:
  // An empty log: only ever a log being built.
  AccountLog() = default;

  // Checks the entry against the log and appends it; on a refusal nothing
  // changes.
  std::expected<void, LogError> apply(Entry entry);

  // A log built by applying the entries in order to an empty log; the first
  // refusal decides the result. An empty list is BadRoot.
  static std::expected<AccountLog, LogError> from_entries(std::span<const Entry> entries);

  // A new account's log: one root entry about this computer, signed by it.
  static AccountLog new_root(std::string account, const DeviceIdentity& identity, std::string name,
                             std::string platform, std::uint64_t at);

  // Takes a peer's list, all or nothing: the entries after this log's head,
  // when the list holds the head and every later entry applies. Returns how
  // many entries were added.
  std::size_t absorb(std::span<const Entry> received);

  // The hash of the last entry; 32 zero bytes for an empty log.
  [[nodiscard]] Hash32 head() const { return head_; }
  [[nodiscard]] bool is_member(const Key32& noise_key) const;
  [[nodiscard]] std::vector<Member> members() const { return members_; }
  [[nodiscard]] const std::vector<Member>& member_list() const { return members_; }
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  [[nodiscard]] bool empty() const { return entries_.empty(); }

  // An add or remove entry after the head, signed but not applied. The log
  // must not be empty (the account text comes from its root).
  [[nodiscard]] Entry sign_add(const DeviceIdentity& signer, const Member& subject, std::uint64_t at) const;
  [[nodiscard]] Entry sign_remove(const DeviceIdentity& signer, const Key32& subject_sign, std::uint64_t at) const;

  // How a list from the account service relates to this log, and the log
  // that should replace it (see account_log_merge.hpp). This log is only read.
  [[nodiscard]] LogMerge merge(const std::optional<Hash32>& confirmed_head, std::span<const Entry> received,
                               bool from_root) const;

  // Logs are equal when their entries are (the members follow from them).
  bool operator==(const AccountLog& other) const { return entries_ == other.entries_; }

 private:
  std::vector<Entry> entries_;
  std::vector<Member> members_;
  Hash32 head_{};  // kept with the entries, so that each apply hashes one entry
};

// Removes every member whose sign key is `sign`.
void remove_member(std::vector<Member>& members, const Key32& sign);

}  // namespace pavrel
