#pragma once
// One record of the account's signed, hash-chained log, and one computer on
// the account. Texts are byte strings: lengths count bytes, comparisons
// compare bytes.

#include <array>
#include <cstdint>
#include <string>

namespace pavrel {

using Key32 = std::array<std::uint8_t, 32>;
using Signature64 = std::array<std::uint8_t, 64>;
using Hash32 = std::array<std::uint8_t, 32>;

class DeviceIdentity;

// Which change an entry makes; the value is the code in the signed bytes.
enum class Kind : std::uint8_t {
  root = 0,
  add = 1,
  remove = 2,
};

struct Member {
  Key32 sign{};
  Key32 noise{};
  std::string name;
  std::string platform;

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

  bool operator==(const Entry&) const = default;
};

}  // namespace pavrel
