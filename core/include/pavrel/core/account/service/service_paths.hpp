#pragma once
// The paths of the account service operations that carry a value: the join
// id of a join operation and the head of an updates query. Nothing the
// service or the user hands over may change where a request goes.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

// "/api/v1/joins/{id}/{action}" for an id of ASCII letters, digits, "-"
// and "_"; any other id is refused with status 400 "malformed".
std::expected<std::string, ServiceError> join_action_path(std::string_view id, std::string_view action);

// "/api/v1/updates", with "?after=" and the head's key text when given.
std::string updates_path(const std::optional<Hash32>& after);

}  // namespace pavrel
