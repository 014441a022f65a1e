#pragma once
// The exchange that lets a newcomer onto the account through the account
// service without the service being able to slip in a computer of its own.
// A member commits to a secret nonce, the newcomer answers with a nonce of
// its own, the member reveals its nonce, and both derive a six-digit code
// from the two nonces and the four public keys; the user compares the codes.
// A service in the middle has to choose its nonces before it sees the other
// side's, so it gets one guess in a million per attempt.
//
// Everything here is pure: the checks each side makes on what the service
// reports, and what each side does next, are decided on plain records so
// that tables of cases test them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/core/account/flow/flow_state.hpp"
#include "pavrel/core/account/flow/under_way.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/account_log.hpp"

namespace pavrel {

// SHA-256 over the commitment label, the first computer's signing and Noise
// keys, the second's, and the nonce. The member answering goes first.
Key32 join_commitment(const Member& first, const Member& second, const Key32& nonce);

// Six decimal digits, leading zeros kept: HMAC-SHA-256 under the two nonces
// (the member's first) over the code label and the four keys (the member's
// first), its first four bytes big-endian, modulo one million.
std::string join_code(const Member& first, const Member& second, const Key32& k1, const Key32& k2);

// The code as the user reads it: "000 042".
std::string shown_code(std::string_view code);

// 32 bytes from the system random source. libsodium's source does not fail
// once initialised; when it cannot be initialised the program ends rather
// than send a nonce that is not secret.
Key32 fresh_nonce();

// One line per answer: "{} is answering…" until its code shows, then
// "Check that {} shows {}.".
std::vector<std::string> answer_lines(std::span<const Answer> answers);

// "{} wants to join your computers. Check that it shows {}.".
std::string join_request_line(std::string_view name, std::string_view code);

// The newcomer's reading of one reply against the pin it made for that
// responder (made from this very reply when the reply is new).
struct NewcomerReading {
  // The reply contradicts the pin, carries a newcomer nonce other than the
  // one sent, or reveals a nonce that misses the commitment.
  bool broken = false;
  // The nonce still has to go to the responder.
  bool send_nonce = false;
  // The code as shown, once the responder's nonce is revealed and checked.
  std::optional<std::string> code;
  bool operator==(const NewcomerReading&) const = default;
};
NewcomerReading read_reply(const Pin& pin, const Reply& reply, const Member& me, bool request_open);

// The pin for a reply seen for the first time: the reply's responder and
// commitment, and a nonce of this computer's own.
Pin pin_for(const Reply& reply, const Key32& n_n);

// The log the newcomer may adopt: the entries replay into a log that holds
// this computer, the last add entry for this computer's two keys is signed
// by a confirmed responder, that responder has a pin, and the log lists a
// member with exactly the pinned keys. None otherwise.
std::optional<AccountLog> adoptable_log(std::span<const Entry> entries, const Member& me,
                                        std::span<const Key32> confirmed, std::span<const Pin> pins);

// What a member does about one open join request this round, given its
// record of the request and its own reply as the service shows it.
struct MemberMove {
  enum class Kind {
    refuse,  // the newcomer or its nonce changed under this computer
    commit,  // no reply of this computer yet: send the commitment
    wait,    // the reply misses the commitment or the newcomer's nonce
    reveal,  // the nonces are known: reveal this computer's nonce (if not yet) and show the code
  };
  Kind kind = Kind::wait;
  Key32 commitment{};
  bool send_reveal = false;              // with reveal: the reply shows no responder nonce yet
  std::optional<Key32> record_n_n;       // with reveal: the newcomer's nonce to record now
  std::optional<std::string> code;       // with reveal: the code as shown
  bool operator==(const MemberMove&) const = default;
};
MemberMove answer_move(const Answering& answering, const JoinView& view, const Member& me);

}  // namespace pavrel
