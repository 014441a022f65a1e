#include "pavrel/proto/account_entry_json.hpp"

#include <array>

#include "json_form.hpp"
#include "pavrel/proto/json_reader.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "record_sink.hpp"

namespace pavrel {

template <>
struct JsonSchema<Entry> {
  static constexpr std::string_view name = "Entry";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json_field("kind", &Entry::kind),
      json_field("prev", &Entry::prev),
      json_field("account", &Entry::account),
      json_field("subjectSign", &Entry::subjectSign),
      json_field("subjectNoise", &Entry::subjectNoise),
      json_field("name", &Entry::name),
      json_field("platform", &Entry::platform),
      json_field("at", &Entry::at),
      json_field("signer", &Entry::signer),
      json_field("signature", &Entry::signature),
  };
};

template <>
struct JsonSchema<Member> {
  static constexpr std::string_view name = "Member";
  static constexpr bool array_form = false;
  static constexpr auto fields = std::tuple{
      json_field("sign", &Member::sign),
      json_field("noise", &Member::noise),
      json_field("name", &Member::name),
      json_field("platform", &Member::platform),
  };
};

namespace {

constexpr std::array<std::string_view, 3> kKindNames{"root", "add", "remove"};

// "root", "add" or "remove".
std::string_view kind_name(Kind kind) {
  const auto index = static_cast<std::size_t>(kind);
  return index < kKindNames.size() ? kKindNames[index] : kKindNames[0];
}

}  // namespace

JsonStatus json_read_scalar(const JsonValue& v, Kind& out) {
  if (!v.is_string()) return json_fault(json_invalid_type(v, "a string"));
  const auto index = json_variant_index(kKindNames, v.get_ref<const std::string&>());
  if (!index) return json_fault(json_unknown_variant(v.get_ref<const std::string&>(), kKindNames));
  out = static_cast<Kind>(*index);
  return {};
}

namespace {

// The value read from its text through the same sink that reads it inside
// the records that carry it.
template <class T>
std::expected<T, std::string> parse_whole(std::string_view text) {
  T out{};
  JsonSinkPtr sink = json_sink(out);
  if (auto status = json_parse_into(text, *sink); !status) return std::unexpected(std::move(status.error()));
  return out;
}

std::string text_of(JsonWriter& w) {
  const Bytes bytes = w.take();
  return {bytes.begin(), bytes.end()};
}

std::string base64_text(std::span<const std::uint8_t> bytes) {
  JsonWriter w;
  w.base64(bytes);
  std::string quoted = text_of(w);
  return quoted.substr(1, quoted.size() - 2);
}

}  // namespace

void json_write(JsonWriter& w, Kind kind) { w.string(kind_name(kind)); }

JsonSinkPtr json_sink(Entry& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const Entry& entry) { json_write_record(w, entry); }
JsonSinkPtr json_sink(Member& out) { return json_record_sink(out); }
void json_write(JsonWriter& w, const Member& member) { json_write_record(w, member); }

std::string encode_entry(const Entry& entry) {
  JsonWriter w(512);
  json_write(w, entry);
  return text_of(w);
}

std::string encode_member(const Member& member) {
  JsonWriter w(256);
  json_write(w, member);
  return text_of(w);
}

std::string encode_entries(std::span<const Entry> entries) {
  JsonWriter w(512 * entries.size() + 2);
  w.raw('[');
  for (const auto& entry : entries) {
    w.element();
    json_write(w, entry);
  }
  w.raw(']');
  return text_of(w);
}

std::expected<Entry, std::string> decode_entry(std::string_view text) { return parse_whole<Entry>(text); }
std::expected<Member, std::string> decode_member(std::string_view text) { return parse_whole<Member>(text); }
std::expected<std::vector<Entry>, std::string> decode_entries(std::string_view text) {
  return parse_whole<std::vector<Entry>>(text);
}

nlohmann::ordered_json encode_entry_value(const Entry& entry) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["kind"] = kind_name(entry.kind);
  out["prev"] = base64_text(entry.prev);
  out["account"] = entry.account;
  out["subjectSign"] = base64_text(entry.subjectSign);
  out["subjectNoise"] = base64_text(entry.subjectNoise);
  out["name"] = entry.name;
  out["platform"] = entry.platform;
  out["at"] = entry.at;
  out["signer"] = base64_text(entry.signer);
  out["signature"] = base64_text(entry.signature);
  return out;
}


}  // namespace pavrel
