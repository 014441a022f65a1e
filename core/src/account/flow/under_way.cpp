#include "pavrel/core/account/flow/under_way.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/proto/account_entry_json.hpp"
#include "pavrel/proto/json_reader.hpp"

namespace pavrel {
namespace {

using Json = nlohmann::json;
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

std::optional<Key32> read_key(const Json& value) {
  if (!value.is_array() || value.size() != 32) return std::nullopt;
  Key32 key{};
  for (std::size_t i = 0; i < 32; ++i) {
    const Json& item = value[i];
    if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return std::nullopt;
    key[i] = static_cast<std::uint8_t>(item.get<std::uint64_t>());
  }
  return key;
}

// Missing and null are both none; any other type is a fault.
bool read_optional_text(const Json& object, const char* name, std::optional<std::string>& out) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

const Json* required(const Json& object, const char* name) {
  const auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

std::optional<Member> read_member(const Json* value) {
  if (value == nullptr || !value->is_object()) return std::nullopt;
  auto member = decode_member_value(*value);
  if (!member) return std::nullopt;
  return std::move(*member);
}

std::optional<Pin> read_pin(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* commitment = required(value, "commitment");
  const Json* n_n = required(value, "n_n");
  auto responder = read_member(required(value, "responder"));
  if (!responder || commitment == nullptr || n_n == nullptr) return std::nullopt;
  auto commitment_key = read_key(*commitment);
  auto n_n_key = read_key(*n_n);
  if (!commitment_key || !n_n_key) return std::nullopt;
  return Pin{std::move(*responder), *commitment_key, *n_n_key};
}

std::optional<Answering> read_answering(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const Json* n_a = required(value, "n_a");
  const Json* allowed = required(value, "allowed");
  auto newcomer = read_member(required(value, "newcomer"));
  if (n_a == nullptr || allowed == nullptr || !allowed->is_boolean() || !newcomer) return std::nullopt;
  auto n_a_key = read_key(*n_a);
  if (!n_a_key) return std::nullopt;
  Answering answering{*n_a_key, allowed->get<bool>(), std::move(*newcomer), std::nullopt};
  if (const Json* n_n = required(value, "n_n"); n_n != nullptr && !n_n->is_null()) {
    auto key = read_key(*n_n);
    if (!key) return std::nullopt;
    answering.n_n = *key;
  }
  return answering;
}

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
  auto parsed = json_parse_value(text, rules);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  UnderWay record;
  if (!read_optional_text(object, "email", record.email)) return std::nullopt;
  if (!read_optional_text(object, "request", record.request)) return std::nullopt;
  const Json* marketing = required(object, "marketing");
  const Json* reset_asked = required(object, "reset_asked");
  const Json* pins = required(object, "pins");
  const Json* confirmed = required(object, "confirmed");
  const Json* answering = required(object, "answering");
  if (marketing == nullptr || !marketing->is_boolean() || reset_asked == nullptr || !reset_asked->is_boolean() ||
      pins == nullptr || !pins->is_array() || confirmed == nullptr || !confirmed->is_array() ||
      answering == nullptr || !answering->is_array()) {
    return std::nullopt;
  }
  record.marketing = marketing->get<bool>();
  record.reset_asked = reset_asked->get<bool>();
  for (const Json& item : *pins) {
    auto pin = read_pin(item);
    if (!pin) return std::nullopt;
    record.pins.push_back(std::move(*pin));
  }
  for (const Json& item : *confirmed) {
    auto key = read_key(item);
    if (!key) return std::nullopt;
    record.confirmed.push_back(*key);
  }
  for (const Json& item : *answering) {
    if (!item.is_array() || item.size() != 2 || !item[0].is_string()) return std::nullopt;
    auto state = read_answering(item[1]);
    if (!state) return std::nullopt;
    record.answering.emplace_back(item[0].get<std::string>(), std::move(*state));
  }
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
