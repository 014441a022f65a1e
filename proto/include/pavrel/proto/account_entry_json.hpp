#pragma once
// The JSON forms of account log entries and members: as compact text (the
// stored device log, control messages) and as JSON values (request bodies
// to the account service, saved state). Failures carry the reader's
// description of the fault; the caller decides what it means.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

// Compact, keys in declaration order, byte fields in padded standard base64.
std::string encode_entry(const Entry& entry);
std::string encode_member(const Member& member);
// A JSON array of entry objects in log order.
std::string encode_entries(std::span<const Entry> entries);

std::expected<Entry, std::string> decode_entry(std::string_view text);
std::expected<Member, std::string> decode_member(std::string_view text);
std::expected<std::vector<Entry>, std::string> decode_entries(std::string_view text);

// The entry as a JSON value with its keys in declaration order.
nlohmann::ordered_json encode_entry_value(const Entry& entry);

// Sinks (json_sink.hpp) that read an entry or a member straight into its
// place, with the same rules, for readers of records that hold them.
class JsonSink;
std::unique_ptr<JsonSink> json_sink(Entry& out);
std::unique_ptr<JsonSink> json_sink(Member& out);
// Their writers into proto's own compact writer, for the control messages
// that carry entries.
class JsonWriter;
void json_write(JsonWriter& w, const Entry& entry);
void json_write(JsonWriter& w, const Member& member);

}  // namespace pavrel
