#pragma once
// The records that the account service answers with, and their strict
// readers. A reader takes a whole reply body and refuses anything the
// contract does not allow: a member given twice, a wrong type, a missing
// required member, nesting deeper than 128 levels, text after the value.
// The error is a description of the fault for tests and fuzzing; callers
// turn any failure into Unreachable.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/core/channel/address.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

// Objects and arrays may nest this many levels; one more is refused.
inline constexpr std::size_t kServiceJsonDepthLimit = 128;

// The account of the signed-in user.
struct AccountInfo {
  std::string email;
  std::string accountId;
  bool marketing = false;
  bool operator==(const AccountInfo&) const = default;
};

// A page of the account log: from the root ("start") or after the head the
// request named ("after").
struct WireLog {
  std::vector<Entry> entries;
  bool from_start = false;
  bool operator==(const WireLog&) const = default;
};

enum class JoinState { open, refused, lapsed, joined };

// One member's part of a join request.
struct Reply {
  Member responder;
  Key32 commitment{};
  std::optional<Key32> newcomerNonce;
  std::optional<Key32> responderNonce;
  bool operator==(const Reply&) const = default;
};

// One join request as the service shows it.
struct JoinView {
  std::string id;
  Member newcomer;
  std::uint64_t expires = 0;
  JoinState state = JoinState::open;
  std::vector<Reply> replies;
  bool operator==(const JoinView&) const = default;
};

struct Requester {
  std::string name;
  std::string platform;
  bool operator==(const Requester&) const = default;
};

// A pending reset of the account.
struct ResetView {
  std::uint64_t due = 0;  // seconds since 1970
  Requester requestedBy;
  bool operator==(const ResetView&) const = default;
};

// What changed on the account.
struct Updates {
  WireLog log;
  std::vector<JoinView> joins;
  std::optional<ResetView> reset;
  bool operator==(const Updates&) const = default;
};

// What the service knows of one computer.
struct Seen {
  Key32 sign{};
  std::optional<std::uint64_t> lastSeen;  // seconds since 1970
  std::vector<Address> reach;
  bool operator==(const Seen&) const = default;
};

// A ticket for the web relay.
struct Ticket {
  std::string ticket;
  std::string relay;
  std::uint64_t expires = 0;
  bool operator==(const Ticket&) const = default;
};

// What a ticket is asked for: always as a host waiting at the relay.
struct TicketRequest {
  bool operator==(const TicketRequest&) const = default;
};

// The JSON body of an error reply.
struct Problem {
  std::string message;
  std::optional<std::string> code;
  std::optional<std::string> error;
  std::optional<Hash32> head;
  bool operator==(const Problem&) const = default;
};

std::expected<AccountInfo, std::string> read_account_info(std::string_view body);
std::expected<Updates, std::string> read_updates(std::string_view body);
std::expected<JoinView, std::string> read_join_view(std::string_view body);
std::expected<std::vector<Seen>, std::string> read_seen_list(std::string_view body);
std::expected<Ticket, std::string> read_ticket(std::string_view body);
// The `head` of a posted entry's reply.
std::expected<Hash32, std::string> read_head(std::string_view body);
// The `due` of a scheduled reset.
std::expected<std::uint64_t, std::string> read_due(std::string_view body);
std::expected<Problem, std::string> read_problem(std::string_view body);

// The wire text of a join state: "open", "refused", "lapsed", "joined".
std::string_view join_state_text(JoinState state);

// A 32-byte value (or any bytes) as standard base64 with padding, the form
// every key, nonce, commitment, head and signature takes in bodies.
std::string service_base64(std::span<const std::uint8_t> bytes);

}  // namespace pavrel
