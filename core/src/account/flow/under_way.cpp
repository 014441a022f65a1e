#include "pavrel/core/account/flow/under_way.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/json_list_sink.hpp"
#include "pavrel/proto/json_object_sink.hpp"
#include "pavrel/proto/json_reader.hpp"

namespace pavrel {
namespace {

using OrderedJson = nlohmann::ordered_json;

OrderedJson bytes_value(const Key32& key) {
  OrderedJson out = OrderedJson::array();
  for (const std::uint8_t byte : key) out.push_back(byte);
  return out;
}

OrderedJson member_value(const Member& member) { return OrderedJson::parse(encode_member(member)); }

OrderedJson optional_text(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

// Any fault makes the stored record unreadable as a whole: one text for all.
constexpr std::string_view kNotIt = "not a record of what is under way";
std::string not_it(std::string_view /*key*/ = {}) { return std::string(kNotIt); }

// Refuses any value but the one kind it takes.
class OneKind : public JsonSink {
 public:
  void scalar(const JsonValue& /*v*/) override { refuse(); }
  void open(bool /*object*/) override { refuse(); }

 protected:
  void refuse() { fail(not_it()); }
};

// `Out` is the type itself or an optional of it.
template <class Out>
class TextSink final : public OneKind {
 public:
  explicit TextSink(Out& out) : out_(out) {}
  void string(std::string_view text) override { out_ = std::string(text); }

 private:
  Out& out_;
};

class FlagSink final : public OneKind {
 public:
  explicit FlagSink(bool& out) : out_(out) {}
  void boolean(bool b) override { out_ = b; }

 private:
  bool& out_;
};

class ByteSink final : public OneKind {
 public:
  explicit ByteSink(std::uint8_t& out) : out_(out) {}
  void unsigned_number(std::uint64_t n) override {
    if (n > 255) return refuse();
    out_ = static_cast<std::uint8_t>(n);
  }

 private:
  std::uint8_t& out_;
};

// A key kept as an array of its 32 byte values.
template <class Out>
class KeySink final : public JsonSink {
 public:
  explicit KeySink(Out& out) : out_(out) {}
  void scalar(const JsonValue& v) override {
    bytes_.scalar(v);
    status_ = bytes_.status();
  }
  void open(bool object) override {
    bytes_.open(object);
    status_ = bytes_.status();
  }
  JsonSink* element() override { return bytes_.element(); }
  void close() override {
    bytes_.close();
    status_ = bytes_.status();
    if (!status_) return;
    if (read_.size() != 32) return fail(not_it());
    Key32 key{};
    std::copy_n(read_.begin(), 32, key.begin());
    out_ = key;
  }

 private:
  Out& out_;
  std::vector<std::uint8_t> read_;
  JsonListSink<std::uint8_t, ByteSink> bytes_{read_, not_it()};
};

struct PinReader {
  explicit PinReader(Pin& out) : responder(json_sink(out.responder)), commitment(out.commitment), n_n(out.n_n) {}
  JsonSink& sink() { return object; }
  JsonSinkPtr responder;
  KeySink<Key32> commitment;
  KeySink<Key32> n_n;
  JsonObjectSink object{not_it(), not_it, {{"responder", responder.get()}, {"commitment", &commitment}, {"n_n", &n_n}}};
};

struct AnsweringReader {
  explicit AnsweringReader(Answering& out)
      : n_a(out.n_a), allowed(out.allowed), newcomer(json_sink(out.newcomer)), n_n(out.n_n) {}
  KeySink<Key32> n_a;
  FlagSink allowed;
  JsonSinkPtr newcomer;
  KeySink<std::optional<Key32>> n_n;
  JsonObjectSink object{not_it(),
                        not_it,
                        {{"n_a", &n_a},
                         {"allowed", &allowed},
                         {"newcomer", newcomer.get()},
                         {"n_n", &n_n, JsonPresence::optional}}};
};

// [id, state]: the join request and how this computer answers it.
class AnsweringItemSink final : public OneKind {
 public:
  explicit AnsweringItemSink(std::pair<std::string, Answering>& out) : id_(out.first), state_(out.second) {}
  void open(bool object) override {
    if (object) refuse();
    else reading_ = true;
  }
  JsonSink* element() override {
    if (!reading_) return nullptr;
    switch (count_++) {
      case 0: return &id_;
      case 1: return &state_.object;
      default: return nullptr;
    }
  }
  void close() override {
    if (!reading_) return;
    if (count_ != 2) return refuse();
    if (!id_.status()) status_ = id_.status();
    else if (!state_.object.status()) status_ = state_.object.status();
  }

 private:
  TextSink<std::string> id_;
  AnsweringReader state_;
  bool reading_ = false;
  std::size_t count_ = 0;
};

struct UnderWayReader {
  explicit UnderWayReader(UnderWay& out)
      : email(out.email),
        marketing(out.marketing),
        request(out.request),
        pins(out.pins, not_it()),
        confirmed(out.confirmed, not_it()),
        answering(out.answering, not_it()),
        reset_asked(out.reset_asked) {}
  TextSink<std::optional<std::string>> email;
  FlagSink marketing;
  TextSink<std::optional<std::string>> request;
  JsonListSink<Pin, PinReader> pins;
  JsonListSink<Key32, KeySink<Key32>> confirmed;
  JsonListSink<std::pair<std::string, Answering>, AnsweringItemSink> answering;
  FlagSink reset_asked;
  JsonObjectSink object{not_it(),
                        not_it,
                        {{"email", &email, JsonPresence::optional},
                         {"marketing", &marketing},
                         {"request", &request, JsonPresence::optional},
                         {"pins", &pins},
                         {"confirmed", &confirmed},
                         {"answering", &answering},
                         {"reset_asked", &reset_asked}}};
};

}  // namespace

std::string encode_under_way(const UnderWay& record) {
  OrderedJson pins = OrderedJson::array();
  for (const Pin& pin : record.pins) {
    OrderedJson item = OrderedJson::object();
    item["responder"] = member_value(pin.responder);
    item["commitment"] = bytes_value(pin.commitment);
    item["n_n"] = bytes_value(pin.n_n);
    pins.push_back(std::move(item));
  }
  OrderedJson confirmed = OrderedJson::array();
  for (const Key32& key : record.confirmed) confirmed.push_back(bytes_value(key));
  OrderedJson answering = OrderedJson::array();
  for (const auto& [id, item] : record.answering) {
    OrderedJson state = OrderedJson::object();
    state["n_a"] = bytes_value(item.n_a);
    state["allowed"] = item.allowed;
    state["newcomer"] = member_value(item.newcomer);
    state["n_n"] = item.n_n ? bytes_value(*item.n_n) : OrderedJson(nullptr);
    answering.push_back(OrderedJson::array({OrderedJson(id), std::move(state)}));
  }
  OrderedJson out = OrderedJson::object();
  out["email"] = optional_text(record.email);
  out["marketing"] = record.marketing;
  out["request"] = optional_text(record.request);
  out["pins"] = std::move(pins);
  out["confirmed"] = std::move(confirmed);
  out["answering"] = std::move(answering);
  out["reset_asked"] = record.reset_asked;
  return out.dump(-1, ' ', false, OrderedJson::error_handler_t::strict);
}

std::optional<UnderWay> decode_under_way(std::string_view text) {
  // Read as strictly as the service's replies it was made from.
  JsonStrict rules;
  rules.depth_limit = kServiceJsonDepthLimit;
  UnderWay record;
  UnderWayReader reader(record);
  if (!json_parse_strict(text, reader.object, rules)) return std::nullopt;
  return record;
}

bool save_under_way(const UnderWay& record, SecretStore& store) {
  std::expected<void, StoreError> kept;
  if (record == UnderWay{}) {
    kept = store.remove(store_keys::kServiceUnderWay);
  } else {
    std::string text;
    try {
      text = encode_under_way(record);
    } catch (const nlohmann::json::exception&) {
      // A text that is not UTF-8 cannot be written as JSON.
      kept = std::unexpected(StoreError{"the record isn't valid text"});
    }
    if (kept) {
      kept = store.store(store_keys::kServiceUnderWay,
                         std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
  }
  if (!kept) {
    std::fprintf(stderr, "Pavrel couldn't keep what's under way with %.*s: %s\n",
                 static_cast<int>(kServiceHostName.size()), kServiceHostName.data(), kept.error().text.c_str());
    std::fflush(stderr);
    return false;
  }
  return true;
}

UnderWay load_under_way(SecretStore& store) {
  auto loaded = store.load(store_keys::kServiceUnderWay);
  if (!loaded || !*loaded) return {};
  const std::string text((*loaded)->begin(), (*loaded)->end());
  auto record = decode_under_way(text);
  return record ? std::move(*record) : UnderWay{};
}

}  // namespace pavrel
