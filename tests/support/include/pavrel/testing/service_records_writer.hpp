#pragma once
// The reply records written as the account service writes them: what the
// fake service answers with, and what the fuzz target writes back to check
// that a reading is stable. Not part of the program: it only reads these.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "pavrel/core/account/service/service_records.hpp"

namespace pavrel::testing {

nlohmann::json json_of(const Member& member);
nlohmann::json json_of(const Entry& entry);
nlohmann::json json_of(const Reply& reply);
nlohmann::json json_of(const JoinView& join);
nlohmann::json json_of(const ResetView& reset);
nlohmann::json json_of(const Updates& updates);
nlohmann::json json_of(const Seen& seen);
nlohmann::json json_of(const AccountInfo& account);
nlohmann::json json_of(const Ticket& ticket);
nlohmann::json json_of(const Problem& problem);
nlohmann::json json_of(const std::vector<Seen>& list);

template <class T>
std::string write_record(const T& record) {
  return json_of(record).dump();
}

}  // namespace pavrel::testing
