#include "pavrel/proto/account_log.hpp"

#include <algorithm>

#include "pavrel/base/require.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace pavrel {
namespace {

constexpr std::string_view kWeb = "web";

bool is_zero(const Key32& key) {
  return std::all_of(key.begin(), key.end(), [](std::uint8_t b) { return b == 0; });
}

const Member* member_by_sign(const std::vector<Member>& members, const Key32& sign) {
  for (const Member& member : members) {
    if (member.sign == sign) return &member;
  }
  return nullptr;
}

}  // namespace

void remove_member(std::vector<Member>& members, const Key32& sign) {
  std::erase_if(members, [&](const Member& member) { return member.sign == sign; });
}

std::expected<void, LogError> AccountLog::apply(Entry entry) {
  if (entry.account.size() > kMaxEntryText || entry.name.size() > kMaxEntryText ||
      entry.platform.size() > kMaxEntryText) {
    return std::unexpected(LogError::Malformed);
  }
  if (entry.kind == Kind::remove && (!is_zero(entry.subjectNoise) || !entry.name.empty() || !entry.platform.empty())) {
    return std::unexpected(LogError::Malformed);
  }
  const bool signature_ok = verify_signature(entry.signer, entry.signed_bytes(), entry.signature);

  if (entries_.empty()) {
    if (entry.kind != Kind::root || entry.subjectSign != entry.signer) return std::unexpected(LogError::BadRoot);
    if (!is_zero(entry.prev)) return std::unexpected(LogError::BadRoot);
    if (!signature_ok) return std::unexpected(LogError::BadSignature);
    if (entry.platform == kWeb) return std::unexpected(LogError::WebNotAllowed);
    members_.push_back(Member::from_entry(entry));
    head_ = entry.hash();
    entries_.push_back(std::move(entry));
    return {};
  }

  if (entry.kind == Kind::root) return std::unexpected(LogError::BadRoot);
  if (entry.prev != head_) return std::unexpected(LogError::NotAfterHead);
  if (entry.account != entries_.front().account) return std::unexpected(LogError::OtherAccount);
  if (!signature_ok) return std::unexpected(LogError::BadSignature);
  if (member_by_sign(members_, entry.signer) == nullptr) return std::unexpected(LogError::NotMember);
  const bool signer_is_web = std::any_of(members_.begin(), members_.end(), [&](const Member& member) {
    return member.sign == entry.signer && member.platform == kWeb;
  });

  if (entry.kind == Kind::remove) {
    if (signer_is_web && entry.subjectSign != entry.signer) return std::unexpected(LogError::WebNotAllowed);
    if (member_by_sign(members_, entry.subjectSign) == nullptr) return std::unexpected(LogError::NotMember);
    remove_member(members_, entry.subjectSign);
  } else {
    if (signer_is_web) return std::unexpected(LogError::WebNotAllowed);
    if (member_by_sign(members_, entry.subjectSign) != nullptr) return std::unexpected(LogError::AlreadyMember);
    if (is_member(entry.subjectNoise)) return std::unexpected(LogError::AlreadyMember);
    members_.push_back(Member::from_entry(entry));
  }
  head_ = entry.hash();
  entries_.push_back(std::move(entry));
  return {};
}

std::expected<AccountLog, LogError> AccountLog::from_entries(std::span<const Entry> entries) {
  if (entries.empty()) return std::unexpected(LogError::BadRoot);
  AccountLog log;
  log.entries_.reserve(entries.size());
  for (const Entry& entry : entries) {
    if (auto applied = log.apply(entry); !applied) return std::unexpected(applied.error());
  }
  return log;
}

AccountLog AccountLog::new_root(std::string account, const DeviceIdentity& identity, std::string name,
                                std::string platform, std::uint64_t at) {
  AccountLog log;
  Member subject = Member::from_identity(identity, std::move(name), std::move(platform));
  Entry root = Entry::sign(Kind::root, Hash32{}, std::move(account), subject, at, identity);
  log.head_ = root.hash();
  log.entries_.push_back(std::move(root));
  log.members_.push_back(std::move(subject));
  return log;
}

std::size_t AccountLog::absorb(std::span<const Entry> received) {
  if (entries_.empty()) return 0;
  std::size_t match = received.size();
  for (std::size_t i = 0; i < received.size(); ++i) {
    if (received[i].hash() == head_) {
      match = i;
      break;
    }
  }
  if (match + 1 >= received.size()) return 0;
  AccountLog copy = *this;
  for (std::size_t i = match + 1; i < received.size(); ++i) {
    if (!copy.apply(received[i])) return 0;
  }
  const std::size_t added = received.size() - match - 1;
  *this = std::move(copy);
  return added;
}

bool AccountLog::is_member(const Key32& noise_key) const {
  return std::any_of(members_.begin(), members_.end(), [&](const Member& member) { return member.noise == noise_key; });
}

Entry AccountLog::sign_add(const DeviceIdentity& signer, const Member& subject, std::uint64_t at) const {
  require(!entries_.empty(), "a log with its root entry");
  return Entry::sign(Kind::add, head_, entries_.front().account, subject, at, signer);
}

Entry AccountLog::sign_remove(const DeviceIdentity& signer, const Key32& subject_sign, std::uint64_t at) const {
  require(!entries_.empty(), "a log with its root entry");
  const Member subject{subject_sign, Key32{}, {}, {}};
  return Entry::sign(Kind::remove, head_, entries_.front().account, subject, at, signer);
}

}  // namespace pavrel
