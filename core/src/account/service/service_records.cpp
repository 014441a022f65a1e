#include "pavrel/core/account/service/service_records.hpp"

#include <sodium.h>

#include <array>
#include <memory>
#include <optional>

#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/json_list_sink.hpp"
#include "pavrel/proto/json_object_sink.hpp"
#include "pavrel/proto/json_reader.hpp"

namespace pavrel {
namespace {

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

std::string quoted(std::string_view name) { return "`" + std::string(name) + "`"; }
std::string missing(std::string_view name) { return "missing " + quoted(name); }

using Presence = JsonPresence;
using Object = JsonObjectSink;

// One value of a single kind, named for its faults: anything else is
// "`name` <not_it>".
class ValueSink : public JsonSink {
 public:
  void scalar(const JsonValue& /*v*/) override { refuse(); }
  void open(bool /*object*/) override { refuse(); }

 protected:
  ValueSink(std::string_view name, std::string_view not_it) : name_(name), not_it_(not_it) {}
  void refuse() { fail(quoted(name_) + " " + std::string(not_it_)); }
  [[nodiscard]] std::string_view name() const { return name_; }

 private:
  std::string_view name_;
  std::string_view not_it_;
};

// `Out` is the type itself or an optional of it.
template <class Out>
class TextSink final : public ValueSink {
 public:
  TextSink(Out& out, std::string_view name) : ValueSink(name, "is not a string"), out_(out) {}
  void string(std::string_view text) override { out_ = std::string(text); }

 private:
  Out& out_;
};

class BoolSink final : public ValueSink {
 public:
  BoolSink(bool& out, std::string_view name) : ValueSink(name, "is not a boolean"), out_(out) {}
  void boolean(bool b) override { out_ = b; }

 private:
  bool& out_;
};

// A non-negative integer without fraction or exponent; the reader gives
// every such number up to 2^64 - 1 as unsigned, and "-0" as signed.
template <class Out>
class TimeSink final : public ValueSink {
 public:
  TimeSink(Out& out, std::string_view name) : ValueSink(name, "is not a time"), out_(out) {}
  void unsigned_number(std::uint64_t n) override { out_ = n; }

 private:
  Out& out_;
};

class PortSink final : public ValueSink {
 public:
  explicit PortSink(std::uint16_t& out) : ValueSink("port", "is not a port"), out_(out) {}
  void unsigned_number(std::uint64_t n) override {
    if (n > 65535) return refuse();
    out_ = static_cast<std::uint16_t>(n);
  }

 private:
  std::uint16_t& out_;
};

// 32 bytes in canonical padded standard base64.
template <class Out>
class KeySink final : public ValueSink {
 public:
  KeySink(Out& out, std::string_view name) : ValueSink(name, "is not a string"), out_(out) {}
  void string(std::string_view text) override {
    std::array<std::uint8_t, 34> bytes{};
    std::size_t length = 0;
    // A null end pointer makes libsodium insist on canonical padded base64
    // with zero left-over bits and nothing else in the text.
    if (text.size() != 44 || sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                                               nullptr, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != 32) {
      return fail(quoted(name()) + " is not 32 bytes of base64");
    }
    Key32 key{};
    std::copy_n(bytes.begin(), 32, key.begin());
    out_ = key;
  }

 private:
  Out& out_;
};

class JoinStateSink final : public ValueSink {
 public:
  explicit JoinStateSink(JoinState& out) : ValueSink("state", "is not a string"), out_(out) {}
  void string(std::string_view text) override {
    for (const auto state : {JoinState::open, JoinState::refused, JoinState::lapsed, JoinState::joined}) {
      if (text == join_state_text(state)) {
        out_ = state;
        return;
      }
    }
    fail("a join state " + std::string(text));
  }

 private:
  JoinState& out_;
};

// Where a log starts: from the start, or after the head the request named.
class LogFromSink final : public ValueSink {
 public:
  explicit LogFromSink(bool& from_start) : ValueSink("from", "is not a string"), from_start_(from_start) {}
  void string(std::string_view text) override {
    if (text == "start") from_start_ = true;
    else if (text != "after") fail("a log from " + std::string(text));
  }

 private:
  bool& from_start_;
};

// A record of the log (a member or an entry) through its own sink, its
// fault told after `prefix`.
template <class T>
class LogRecordSink : public JsonSink {
 public:
  LogRecordSink(T& out, std::string prefix) : inner_(json_sink(out)), prefix_(std::move(prefix)) {}
  void scalar(const JsonValue& v) override {
    inner_->scalar(v);
    finish();
  }
  void string(std::string_view text) override {
    inner_->string(text);
    finish();
  }
  void unsigned_number(std::uint64_t n) override {
    inner_->unsigned_number(n);
    finish();
  }
  void integer(std::int64_t n) override {
    inner_->integer(n);
    finish();
  }
  void floating(double d) override {
    inner_->floating(d);
    finish();
  }
  void boolean(bool b) override {
    inner_->boolean(b);
    finish();
  }
  void open(bool object) override { inner_->open(object); }
  JsonSink* member(std::string_view key) override { return inner_->member(key); }
  JsonSink* element() override { return inner_->element(); }
  void close() override {
    inner_->close();
    finish();
  }

 private:
  void finish() {
    if (!inner_->status()) fail(prefix_ + inner_->status().error());
  }
  std::unique_ptr<JsonSink> inner_;
  std::string prefix_;
};

// ---- the records: each reader reads into the value it was made with ----

struct EntryElement final : LogRecordSink<Entry> {
  explicit EntryElement(Entry& out) : LogRecordSink<Entry>(out, "an entry: ") {}
};

struct WireLogReader {
  explicit WireLogReader(WireLog& out) : from(out.from_start), entries(out.entries, "`entries` is not an array") {}
  JsonSink& sink() { return object; }
  LogFromSink from;
  JsonListSink<Entry, EntryElement> entries;
  Object object{"the log is not an object", missing, {{"from", &from}, {"entries", &entries}}};
};

struct ReplyReader {
  explicit ReplyReader(Reply& out)
      : responder(out.responder, "`responder`: "),
        commitment(out.commitment, "commitment"),
        newcomer_nonce(out.newcomerNonce, "newcomerNonce"),
        responder_nonce(out.responderNonce, "responderNonce") {}
  JsonSink& sink() { return object; }
  LogRecordSink<Member> responder;
  KeySink<Key32> commitment;
  KeySink<std::optional<Key32>> newcomer_nonce;
  KeySink<std::optional<Key32>> responder_nonce;
  Object object{"a reply is not an object",
                missing,
                {{"responder", &responder},
                 {"commitment", &commitment},
                 {"newcomerNonce", &newcomer_nonce, Presence::nullable},
                 {"responderNonce", &responder_nonce, Presence::nullable}}};
};

struct JoinViewReader {
  explicit JoinViewReader(JoinView& out)
      : id(out.id, "id"),
        newcomer(out.newcomer, "`newcomer`: "),
        expires(out.expires, "expires"),
        state(out.state),
        replies(out.replies, "`replies` is not an array") {}
  JsonSink& sink() { return object; }
  TextSink<std::string> id;
  LogRecordSink<Member> newcomer;
  TimeSink<std::uint64_t> expires;
  JoinStateSink state;
  JsonListSink<Reply, ReplyReader> replies;
  Object object{"a join is not an object",
                missing,
                {{"id", &id}, {"newcomer", &newcomer}, {"expires", &expires}, {"state", &state}, {"replies", &replies}}};
};

struct RequesterReader {
  explicit RequesterReader(Requester& out) : name(out.name, "name"), platform(out.platform, "platform") {}
  TextSink<std::string> name;
  TextSink<std::string> platform;
  Object object{"`requestedBy` is not an object", missing, {{"name", &name}, {"platform", &platform}}};
};

// Read into a value of its own, kept once it was read whole.
struct ResetReader final : JsonSink {
  explicit ResetReader(std::optional<ResetView>& out) : out_(out) {}
  void scalar(const JsonValue& v) override {
    object.scalar(v);
    status_ = object.status();
  }
  void open(bool o) override { object.open(o); }
  JsonSink* member(std::string_view key) override { return object.member(key); }
  void close() override {
    object.close();
    status_ = object.status();
    if (status_) out_ = value;
  }

  std::optional<ResetView>& out_;
  ResetView value;
  TimeSink<std::uint64_t> due{value.due, "due"};
  RequesterReader requested_by{value.requestedBy};
  Object object{"the reset is not an object", missing, {{"due", &due}, {"requestedBy", &requested_by.object}}};
};

struct UpdatesReader {
  explicit UpdatesReader(Updates& out) : log(out.log), joins(out.joins, "`joins` is not an array"), reset(out.reset) {}
  JsonSink& sink() { return object; }
  WireLogReader log;
  JsonListSink<JoinView, JoinViewReader> joins;
  ResetReader reset;
  Object object{"the updates is not an object",
                missing,
                {{"log", &log.object}, {"joins", &joins}, {"reset", &reset, Presence::optional}}};
};

struct AddressReader {
  explicit AddressReader(Address& out) : host(out.host, "host"), port(out.port) {}
  JsonSink& sink() { return object; }
  TextSink<std::string> host;
  PortSink port;
  Object object{"an address is not an object", missing, {{"host", &host}, {"port", &port}}};
};

struct SeenReader {
  explicit SeenReader(Seen& out)
      : sign(out.sign, "sign"), last_seen(out.lastSeen, "lastSeen"), reach(out.reach, "`reach` is not an array") {}
  JsonSink& sink() { return object; }
  KeySink<Key32> sign;
  TimeSink<std::optional<std::uint64_t>> last_seen;
  // May be missing (an empty list), never null.
  JsonListSink<Address, AddressReader> reach;
  Object object{"a computer is not an object",
                missing,
                {{"sign", &sign}, {"lastSeen", &last_seen, Presence::optional}, {"reach", &reach, Presence::may_be_missing}}};
};

struct AccountInfoReader {
  explicit AccountInfoReader(AccountInfo& out)
      : email(out.email, "email"), account_id(out.accountId, "accountId"), marketing(out.marketing, "marketing") {}
  JsonSink& sink() { return object; }
  TextSink<std::string> email;
  TextSink<std::string> account_id;
  BoolSink marketing;
  Object object{"the account is not an object",
                missing,
                {{"email", &email}, {"accountId", &account_id}, {"marketing", &marketing}}};
};

struct SeenListReader {
  explicit SeenListReader(std::vector<Seen>& out) : list(out, "`the computers` is not an array") {}
  JsonSink& sink() { return list; }
  JsonListSink<Seen, SeenReader> list;
};

struct TicketReader {
  explicit TicketReader(Ticket& out)
      : ticket(out.ticket, "ticket"), relay(out.relay, "relay"), expires(out.expires, "expires") {}
  JsonSink& sink() { return object; }
  TextSink<std::string> ticket;
  TextSink<std::string> relay;
  TimeSink<std::uint64_t> expires;
  Object object{"the ticket is not an object",
                missing,
                {{"ticket", &ticket}, {"relay", &relay}, {"expires", &expires}}};
};

struct HeadReader {
  explicit HeadReader(Hash32& out) : head(out, "head") {}
  JsonSink& sink() { return object; }
  KeySink<Hash32> head;
  Object object{"the head is not an object", missing, {{"head", &head}}};
};

struct DueReader {
  explicit DueReader(std::uint64_t& out) : due(out, "due") {}
  JsonSink& sink() { return object; }
  TimeSink<std::uint64_t> due;
  Object object{"the due time is not an object", missing, {{"due", &due}}};
};

struct ProblemReader {
  explicit ProblemReader(Problem& out)
      : message(out.message, "message"), code(out.code, "code"), error(out.error, "error"), head(out.head, "head") {}
  JsonSink& sink() { return object; }
  TextSink<std::string> message;
  TextSink<std::optional<std::string>> code;
  TextSink<std::optional<std::string>> error;
  KeySink<std::optional<Hash32>> head;
  // The message may be missing (empty), never null.
  Object object{"the problem is not an object",
                missing,
                {{"message", &message, Presence::may_be_missing},
                 {"code", &code, Presence::optional},
                 {"error", &error, Presence::optional},
                 {"head", &head, Presence::optional}}};
};

// The whole body as one record, read straight into it.
template <class Reader, class T>
Read<T> read_body(std::string_view body) {
  T value{};
  Reader reader(value);
  if (auto status = json_parse_strict(body, reader.sink(), kReplyRules); !status) {
    return fault(std::move(status.error()));
  }
  return value;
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
  return read_body<AccountInfoReader, AccountInfo>(body);
}

std::expected<Updates, std::string> read_updates(std::string_view body) {
  return read_body<UpdatesReader, Updates>(body);
}

std::expected<JoinView, std::string> read_join_view(std::string_view body) {
  return read_body<JoinViewReader, JoinView>(body);
}

std::expected<std::vector<Seen>, std::string> read_seen_list(std::string_view body) {
  return read_body<SeenListReader, std::vector<Seen>>(body);
}

std::expected<Ticket, std::string> read_ticket(std::string_view body) { return read_body<TicketReader, Ticket>(body); }

std::expected<Hash32, std::string> read_head(std::string_view body) { return read_body<HeadReader, Hash32>(body); }

std::expected<std::uint64_t, std::string> read_due(std::string_view body) {
  return read_body<DueReader, std::uint64_t>(body);
}

std::expected<Problem, std::string> read_problem(std::string_view body) {
  return read_body<ProblemReader, Problem>(body);
}

}  // namespace pavrel

