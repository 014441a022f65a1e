#pragma once
// The JSON forms of account log entries and members: as compact text (the
// stored device log, control messages) and as JSON values (request bodies
// to the account service, saved state). Failures carry the reader's
// description of the fault; the caller decides what it means.

#include <nlohmann/json_fwd.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

// Compact, keys in declaration order, byte fields in padded standard base64.
std::string write_entry_json(const Entry& entry);
std::string write_member_json(const Member& member);
// A JSON array of entry objects in log order.
std::string write_entries_json(std::span<const Entry> entries);

std::expected<Entry, std::string> deserialize_entry(std::string_view text);
std::expected<Member, std::string> deserialize_member(std::string_view text);
std::expected<std::vector<Entry>, std::string> deserialize_entries(std::string_view text);

// The entry as a JSON value with its keys in declaration order.
nlohmann::ordered_json entry_to_json(const Entry& entry);
nlohmann::ordered_json entries_to_json(std::span<const Entry> entries);

// Read from an already parsed value; the same rules as the text readers.
std::expected<Entry, std::string> entry_from_value(const nlohmann::json& value);
std::expected<Member, std::string> member_from_value(const nlohmann::json& value);
std::expected<std::vector<Entry>, std::string> entries_from_value(const nlohmann::json& value);

}  // namespace pavrel
