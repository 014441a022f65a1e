#pragma once
// What the account flow has under way with the account service and must
// carry across a restart or a reload: a code sent to an address, this
// computer's own join request with the nonces it sent, the join requests it
// answers as a member, a reset it asked for. Kept as JSON under
// "service-under-way"; nothing under way means no entry at all.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/core/account/secret_store.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

// This computer's record of one member that answered its own join request.
struct Pin {
  Member responder;
  Key32 commitment{};  // as the service reported it when the pin was made
  Key32 n_n{};         // the nonce this computer sent to that member
  bool operator==(const Pin&) const = default;
};

// One join request this computer answers as a member of the account.
struct Answering {
  Key32 n_a{};  // this computer's own nonce for the request
  bool allowed = false;
  Member newcomer;
  std::optional<Key32> n_n;  // the newcomer's nonce, once known
  bool operator==(const Answering&) const = default;
};

struct UnderWay {
  std::optional<std::string> email;
  bool marketing = false;
  std::optional<std::string> request;
  std::vector<Pin> pins;
  std::vector<Key32> confirmed;
  std::vector<std::pair<std::string, Answering>> answering;
  bool reset_asked = false;
  bool operator==(const UnderWay&) const = default;
};

// The stored form: compact JSON, keys in a fixed order, 32-byte values as
// arrays of 32 numbers.
std::string encode_under_way(const UnderWay& record);
// The strict reading: none when anything is off.
std::optional<UnderWay> decode_under_way(std::string_view text);

// Writes the record, or removes the entry when nothing is under way. A
// failure is reported on standard error only; the result says whether the
// store now holds the record, so that a caller can write it again later.
bool save_under_way(const UnderWay& record, SecretStore& store);
// The stored record; the empty record when it is missing, cannot be loaded
// or cannot be read.
UnderWay load_under_way(SecretStore& store);

}  // namespace pavrel
