#pragma once
// Computers and entries for the account log's tests: fixed identities made
// from fixed seeds, so every failure reproduces exactly.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/testing/identity.hpp"

namespace pavrel::testing {


inline const std::string kAccount = "acct-7f3a";

// The refusal's name, e.g. "NotAfterHead", for failure messages and the
// fake service's problem texts.
inline std::string_view log_error_name(LogError error) {
  switch (error) {
    case LogError::BadRoot:
      return "BadRoot";
    case LogError::NotAfterHead:
      return "NotAfterHead";
    case LogError::OtherAccount:
      return "OtherAccount";
    case LogError::NotMember:
      return "NotMember";
    case LogError::AlreadyMember:
      return "AlreadyMember";
    case LogError::BadSignature:
      return "BadSignature";
    case LogError::Malformed:
      return "Malformed";
    case LogError::WebNotAllowed:
      return "WebNotAllowed";
  }
  return "unknown";
}

struct Computers {
  DeviceIdentity a = identity(1);  // makes the root
  DeviceIdentity b = identity(2);
  DeviceIdentity c = identity(3);
  DeviceIdentity w = identity(4);  // a web browser

  Member member_a() const { return Member::from_identity(a, "alpha", "windows"); }
  Member member_b() const { return Member::from_identity(b, "bravo", "windows"); }
  Member member_c() const { return Member::from_identity(c, "charlie", "windows"); }
  Member member_w() const { return Member::from_identity(w, "browser", "web"); }

  Entry root(std::uint64_t at = 100) const {
    return Entry::sign(Kind::root, Hash32{}, kAccount, member_a(), at, a);
  }
  static Entry add(const Entry& after, const DeviceIdentity& signer, const Member& subject, std::uint64_t at = 200) {
    return Entry::sign(Kind::add, after.hash(), after.account, subject, at, signer);
  }
  static Entry remove(const Entry& after, const DeviceIdentity& signer, const Key32& subject, std::uint64_t at = 300) {
    return Entry::sign(Kind::remove, after.hash(), after.account, Member{subject, Key32{}, {}, {}}, at, signer);
  }

  // root(a), add b by a, add c by b.
  std::vector<Entry> three() const {
    std::vector<Entry> list{root()};
    list.push_back(add(list.back(), a, member_b()));
    list.push_back(add(list.back(), b, member_c()));
    return list;
  }
};

// Re-signs an edited entry with the given identity, so that only the edit
// (and not the signature) decides the outcome.
inline Entry resigned(Entry entry, const DeviceIdentity& signer) {
  entry.signer = signer.sign_key();
  entry.signature = signer.sign(entry.signed_bytes());
  return entry;
}

inline AccountLog replay(const std::vector<Entry>& entries) {
  auto log = AccountLog::from_entries(entries);
  if (!log) throw std::runtime_error(std::string("fixture does not replay: ") + std::string(log_error_name(log.error())));
  return *log;
}

}  // namespace pavrel::testing
