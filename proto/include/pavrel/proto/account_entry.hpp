#pragma once
// One record of the account's signed, hash-chained log, and one computer on
// the account. Texts are byte strings: lengths count bytes, comparisons
// compare bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pavrel {

using Key32 = std::array<std::uint8_t, 32>;
using Signature64 = std::array<std::uint8_t, 64>;
using Hash32 = std::array<std::uint8_t, 32>;

// The longest text field an entry can carry: each is written after a 16-bit
// length.
inline constexpr std::size_t kMaxEntryText = 65535;

class DeviceIdentity;

// Which change an entry makes; the value is the code in the signed bytes.
enum class Kind : std::uint8_t {
  root = 0,
  add = 1,
  remove = 2,
};

struct Entry;

struct Member {
  Key32 sign{};
  Key32 noise{};
  std::string name;
  std::string platform;

  // The identity's sign key and Noise key under the given name and platform.
  static Member from_identity(const DeviceIdentity& identity, std::string name, std::string platform);
  // The computer that a root or add entry names.
  static Member from_entry(const Entry& entry);

  bool operator==(const Member&) const = default;
};

struct Entry {
  Kind kind = Kind::root;
  Hash32 prev{};
  std::string account;
  Key32 subjectSign{};
  Key32 subjectNoise{};
  std::string name;
  std::string platform;
  std::uint64_t at = 0;
  Key32 signer{};
  Signature64 signature{};

  // The bytes the signature covers: label, kind code, prev, the account,
  // the subject, name, platform, at and signer (signature excluded).
  [[nodiscard]] std::vector<std::uint8_t> signed_bytes() const;
  // SHA-256 of the signed bytes followed by the signature: what the next
  // entry's prev names and what the service confirms.
  [[nodiscard]] Hash32 hash() const;
  // A complete entry about `subject`, signed by `signer`.
  static Entry sign(Kind kind, const Hash32& prev, std::string account, const Member& subject, std::uint64_t at,
                    const DeviceIdentity& signer);

  bool operator==(const Entry&) const = default;
};

// Ed25519 verification of a key that came from outside: a key that is not a
// canonical encoding of a point, a small-order key, and a non-canonical S all
// give false.
bool verify_signature(const Key32& key, std::span<const std::uint8_t> message, const Signature64& signature);

// An account's short public name: 16 lowercase hexadecimal digits.
std::string account_tag(std::string_view account);

// A key in texts and paths: URL-safe base64 without padding, 43 characters.
std::string key_text(const Key32& key);

}  // namespace pavrel
