#include "pavrel/core/account/service/service_records.hpp"

#include <sodium.h>

#include <array>
#include <limits>

#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/json_reader.hpp"

namespace pavrel {
namespace {

using Json = nlohmann::json;
template <class T>
using Read = std::expected<T, std::string>;

std::unexpected<std::string> fault(std::string text) { return std::unexpected(std::move(text)); }

// What the service's replies must be beyond JSON, and how a reply that is
// not is described.
constexpr JsonStrict kReplyRules{
    .depth_limit = kServiceJsonDepthLimit,
    .zero_byte = "a zero byte in the text",
    .member_twice = "a member twice",
    .too_deep = "nested deeper than 128 levels",
    .not_json = "not one JSON value",
};

// Member lookup by the four kinds of presence. Duplicate members never get
// this far: the parser refuses them.
const Json* member(const Json& object, std::string_view name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

Read<const Json*> required(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  if (v == nullptr || v->is_null()) return fault("missing `" + std::string(name) + "`");
  return v;
}

// Present, with a value or null.
Read<const Json*> nullable(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  if (v == nullptr) return fault("missing `" + std::string(name) + "`");
  return v->is_null() ? nullptr : v;
}

// Missing or null: none.
const Json* optional_member(const Json& object, std::string_view name) {
  const Json* v = member(object, name);
  return v == nullptr || v->is_null() ? nullptr : v;
}

Read<const Json*> object_of(const Json& v, std::string_view what) {
  if (!v.is_object()) return fault(std::string(what) + " is not an object");
  return &v;
}

Read<std::string> text_of(const Json& v, std::string_view name) {
  if (!v.is_string()) return fault("`" + std::string(name) + "` is not a string");
  return v.get<std::string>();
}

Read<bool> bool_of(const Json& v, std::string_view name) {
  if (!v.is_boolean()) return fault("`" + std::string(name) + "` is not a boolean");
  return v.get<bool>();
}

// A non-negative integer without fraction or exponent; the parser gives
// every such number up to 2^64 - 1 as unsigned, and "-0" as signed.
Read<std::uint64_t> time_of(const Json& v, std::string_view name) {
  if (!v.is_number_unsigned()) return fault("`" + std::string(name) + "` is not a time");
  return v.get<std::uint64_t>();
}

Read<Key32> key_of(const Json& v, std::string_view name) {
  if (!v.is_string()) return fault("`" + std::string(name) + "` is not a string");
  const auto& text = v.get_ref<const std::string&>();
  std::array<std::uint8_t, 34> out{};
  std::size_t length = 0;
  // A null end pointer makes libsodium insist on canonical padded base64
  // with zero left-over bits and nothing else in the text.
  if (text.size() != 44 || sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                                             nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      length != 32) {
    return fault("`" + std::string(name) + "` is not 32 bytes of base64");
  }
  Key32 key{};
  std::copy_n(out.begin(), 32, key.begin());
  return key;
}

#define PAVREL_TRY(var, expr)                               \
  auto var##_read = (expr);                                 \
  if (!var##_read) return fault(std::move(var##_read.error())); \
  auto& var = *var##_read

Read<std::string> required_text(const Json& o, std::string_view name) {
  PAVREL_TRY(v, required(o, name));
  return text_of(*v, name);
}

Read<std::uint64_t> required_time(const Json& o, std::string_view name) {
  PAVREL_TRY(v, required(o, name));
  return time_of(*v, name);
}

Read<Key32> required_key(const Json& o, std::string_view name) {
  PAVREL_TRY(v, required(o, name));
  return key_of(*v, name);
}

Read<std::optional<Key32>> nullable_key(const Json& o, std::string_view name) {
  PAVREL_TRY(v, nullable(o, name));
  if (v == nullptr) return std::optional<Key32>{};
  PAVREL_TRY(key, key_of(*v, name));
  return std::optional<Key32>{key};
}

Read<Member> member_of(const Json& o, std::string_view name) {
  PAVREL_TRY(v, required(o, name));
  auto read = decode_member_value(*v);
  if (!read) return fault("`" + std::string(name) + "`: " + read.error());
  return std::move(*read);
}

template <class T, class F>
Read<std::vector<T>> list_of(const Json& v, std::string_view name, F&& read_one) {
  if (!v.is_array()) return fault("`" + std::string(name) + "` is not an array");
  std::vector<T> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto one = read_one(item);
    if (!one) return fault(std::move(one.error()));
    out.push_back(std::move(*one));
  }
  return out;
}

Read<WireLog> wire_log_of(const Json& v) {
  PAVREL_TRY(o, object_of(v, "the log"));
  PAVREL_TRY(from, required_text(*o, "from"));
  WireLog log;
  if (from == "start") {
    log.from_start = true;
  } else if (from != "after") {
    return fault("a log from " + from);
  }
  PAVREL_TRY(entries, required(*o, "entries"));
  auto list = list_of<Entry>(*entries, "entries", [](const Json& item) -> Read<Entry> {
    auto entry = decode_entry_value(item);
    if (!entry) return fault("an entry: " + entry.error());
    return std::move(*entry);
  });
  if (!list) return fault(std::move(list.error()));
  log.entries = std::move(*list);
  return log;
}

Read<JoinState> join_state_of(const Json& v) {
  if (!v.is_string()) return fault("`state` is not a string");
  const auto& text = v.get_ref<const std::string&>();
  for (const auto state : {JoinState::open, JoinState::refused, JoinState::lapsed, JoinState::joined}) {
    if (text == join_state_text(state)) return state;
  }
  return fault("a join state " + text);
}

Read<Reply> reply_of(const Json& v) {
  PAVREL_TRY(o, object_of(v, "a reply"));
  Reply reply;
  PAVREL_TRY(responder, member_of(*o, "responder"));
  reply.responder = std::move(responder);
  PAVREL_TRY(commitment, required_key(*o, "commitment"));
  reply.commitment = commitment;
  PAVREL_TRY(newcomer_nonce, nullable_key(*o, "newcomerNonce"));
  reply.newcomerNonce = newcomer_nonce;
  PAVREL_TRY(responder_nonce, nullable_key(*o, "responderNonce"));
  reply.responderNonce = responder_nonce;
  return reply;
}

Read<JoinView> join_view_of(const Json& v) {
  PAVREL_TRY(o, object_of(v, "a join"));
  JoinView view;
  PAVREL_TRY(id, required_text(*o, "id"));
  view.id = std::move(id);
  PAVREL_TRY(newcomer, member_of(*o, "newcomer"));
  view.newcomer = std::move(newcomer);
  PAVREL_TRY(expires, required_time(*o, "expires"));
  view.expires = expires;
  PAVREL_TRY(state_value, required(*o, "state"));
  PAVREL_TRY(state, join_state_of(*state_value));
  view.state = state;
  PAVREL_TRY(replies_value, required(*o, "replies"));
  PAVREL_TRY(replies, list_of<Reply>(*replies_value, "replies", reply_of));
  view.replies = std::move(replies);
  return view;
}

Read<ResetView> reset_view_of(const Json& v) {
  PAVREL_TRY(o, object_of(v, "the reset"));
  ResetView reset;
  PAVREL_TRY(due, required_time(*o, "due"));
  reset.due = due;
  PAVREL_TRY(by_value, required(*o, "requestedBy"));
  PAVREL_TRY(by, object_of(*by_value, "`requestedBy`"));
  PAVREL_TRY(name, required_text(*by, "name"));
  PAVREL_TRY(platform, required_text(*by, "platform"));
  reset.requestedBy = Requester{std::move(name), std::move(platform)};
  return reset;
}

Read<Address> address_of(const Json& v) {
  PAVREL_TRY(o, object_of(v, "an address"));
  PAVREL_TRY(host, required_text(*o, "host"));
  PAVREL_TRY(port_value, required(*o, "port"));
  if (!port_value->is_number_unsigned() || port_value->get<std::uint64_t>() > 65535) {
    return fault("`port` is not a port");
  }
  return Address{std::move(host), static_cast<std::uint16_t>(port_value->get<std::uint64_t>())};
}

Read<Seen> seen_of(const Json& v) {
  PAVREL_TRY(o, object_of(v, "a computer"));
  Seen seen;
  PAVREL_TRY(sign, required_key(*o, "sign"));
  seen.sign = sign;
  if (const Json* last = optional_member(*o, "lastSeen")) {
    PAVREL_TRY(at, time_of(*last, "lastSeen"));
    seen.lastSeen = at;
  }
  // May be missing (an empty list), never null.
  if (const Json* reach = member(*o, "reach")) {
    PAVREL_TRY(list, list_of<Address>(*reach, "reach", address_of));
    seen.reach = std::move(list);
  }
  return seen;
}

// The whole body as one record of the given reader.
template <class T, class F>
Read<T> read_body(std::string_view body, F&& read_value) {
  auto parsed = json_parse_value(body, kReplyRules);
  if (!parsed) return fault(std::move(parsed.error()));
  return read_value(*parsed);
}

Read<std::optional<std::string>> nullable_text_or_missing(const Json& o, std::string_view name) {
  const Json* v = optional_member(o, name);
  if (v == nullptr) return std::optional<std::string>{};
  PAVREL_TRY(text, text_of(*v, name));
  return std::optional<std::string>{std::move(text)};
}

}  // namespace

std::string_view join_state_text(JoinState state) {
  switch (state) {
    case JoinState::open: return "open";
    case JoinState::refused: return "refused";
    case JoinState::lapsed: return "lapsed";
    case JoinState::joined: return "joined";
  }
  return "open";
}

std::string service_base64(std::span<const std::uint8_t> bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::expected<AccountInfo, std::string> read_account_info(std::string_view body) {
  return read_body<AccountInfo>(body, [](const Json& v) -> Read<AccountInfo> {
    PAVREL_TRY(o, object_of(v, "the account"));
    PAVREL_TRY(email, required_text(*o, "email"));
    PAVREL_TRY(account_id, required_text(*o, "accountId"));
    PAVREL_TRY(marketing_value, required(*o, "marketing"));
    PAVREL_TRY(marketing, bool_of(*marketing_value, "marketing"));
    return AccountInfo{std::move(email), std::move(account_id), marketing};
  });
}

std::expected<Updates, std::string> read_updates(std::string_view body) {
  return read_body<Updates>(body, [](const Json& v) -> Read<Updates> {
    PAVREL_TRY(o, object_of(v, "the updates"));
    Updates updates;
    PAVREL_TRY(log_value, required(*o, "log"));
    PAVREL_TRY(log, wire_log_of(*log_value));
    updates.log = std::move(log);
    PAVREL_TRY(joins_value, required(*o, "joins"));
    PAVREL_TRY(joins, list_of<JoinView>(*joins_value, "joins", join_view_of));
    updates.joins = std::move(joins);
    if (const Json* reset = optional_member(*o, "reset")) {
      PAVREL_TRY(view, reset_view_of(*reset));
      updates.reset = std::move(view);
    }
    return updates;
  });
}

std::expected<JoinView, std::string> read_join_view(std::string_view body) {
  return read_body<JoinView>(body, join_view_of);
}

std::expected<std::vector<Seen>, std::string> read_seen_list(std::string_view body) {
  return read_body<std::vector<Seen>>(body, [](const Json& v) { return list_of<Seen>(v, "the computers", seen_of); });
}

std::expected<Ticket, std::string> read_ticket(std::string_view body) {
  return read_body<Ticket>(body, [](const Json& v) -> Read<Ticket> {
    PAVREL_TRY(o, object_of(v, "the ticket"));
    PAVREL_TRY(ticket, required_text(*o, "ticket"));
    PAVREL_TRY(relay, required_text(*o, "relay"));
    PAVREL_TRY(expires, required_time(*o, "expires"));
    return Ticket{std::move(ticket), std::move(relay), expires};
  });
}

std::expected<Hash32, std::string> read_head(std::string_view body) {
  return read_body<Hash32>(body, [](const Json& v) -> Read<Hash32> {
    PAVREL_TRY(o, object_of(v, "the head"));
    return required_key(*o, "head");
  });
}

std::expected<std::uint64_t, std::string> read_due(std::string_view body) {
  return read_body<std::uint64_t>(body, [](const Json& v) -> Read<std::uint64_t> {
    PAVREL_TRY(o, object_of(v, "the due time"));
    return required_time(*o, "due");
  });
}

std::expected<Problem, std::string> read_problem(std::string_view body) {
  return read_body<Problem>(body, [](const Json& v) -> Read<Problem> {
    PAVREL_TRY(o, object_of(v, "the problem"));
    Problem problem;
    // May be missing (empty), never null.
    if (const Json* message = member(*o, "message")) {
      PAVREL_TRY(text, text_of(*message, "message"));
      problem.message = std::move(text);
    }
    PAVREL_TRY(code, nullable_text_or_missing(*o, "code"));
    problem.code = std::move(code);
    PAVREL_TRY(error, nullable_text_or_missing(*o, "error"));
    problem.error = std::move(error);
    if (const Json* head = optional_member(*o, "head")) {
      PAVREL_TRY(bytes, key_of(*head, "head"));
      problem.head = bytes;
    }
    return problem;
  });
}

}  // namespace pavrel

#undef PAVREL_TRY
