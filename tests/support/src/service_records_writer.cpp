#include "pavrel/testing/service_records_writer.hpp"

#include "pavrel/proto/account_entry_json.hpp"

namespace pavrel::testing {
namespace {

using Json = nlohmann::json;

Json key_or_null(const std::optional<Key32>& key) { return key ? Json(service_base64(*key)) : Json(nullptr); }

}  // namespace

Json json_of(const Member& member) {
  return Json::parse(encode_member(member));
}

Json json_of(const Entry& entry) { return Json(encode_entry_value(entry)); }

Json json_of(const Reply& reply) {
  return {{"responder", json_of(reply.responder)},
          {"commitment", service_base64(reply.commitment)},
          {"newcomerNonce", key_or_null(reply.newcomerNonce)},
          {"responderNonce", key_or_null(reply.responderNonce)}};
}

Json json_of(const JoinView& join) {
  Json replies = Json::array();
  for (const auto& reply : join.replies) replies.push_back(json_of(reply));
  return {{"id", join.id},
          {"newcomer", json_of(join.newcomer)},
          {"expires", join.expires},
          {"state", std::string(join_state_text(join.state))},
          {"replies", replies}};
}

Json json_of(const ResetView& reset) {
  return {{"due", reset.due},
          {"requestedBy", {{"name", reset.requestedBy.name}, {"platform", reset.requestedBy.platform}}}};
}

Json json_of(const Updates& updates) {
  Json entries = Json::array();
  for (const auto& entry : updates.log.entries) entries.push_back(json_of(entry));
  Json joins = Json::array();
  for (const auto& join : updates.joins) joins.push_back(json_of(join));
  Json out = {{"log", {{"from", updates.log.from_start ? "start" : "after"}, {"entries", entries}}}, {"joins", joins}};
  if (updates.reset) out["reset"] = json_of(*updates.reset);
  return out;
}

Json json_of(const Seen& seen) {
  Json reach = Json::array();
  for (const auto& address : seen.reach) reach.push_back({{"host", address.host}, {"port", address.port}});
  Json out = {{"sign", service_base64(seen.sign)}, {"reach", reach}};
  if (seen.lastSeen) out["lastSeen"] = *seen.lastSeen;
  return out;
}

Json json_of(const std::vector<Seen>& list) {
  Json out = Json::array();
  for (const auto& seen : list) out.push_back(json_of(seen));
  return out;
}

Json json_of(const AccountInfo& account) {
  return {{"email", account.email}, {"accountId", account.accountId}, {"marketing", account.marketing}};
}

Json json_of(const Ticket& ticket) {
  return {{"ticket", ticket.ticket}, {"relay", ticket.relay}, {"expires", ticket.expires}};
}

Json json_of(const Problem& problem) {
  Json out = {{"message", problem.message}};
  if (problem.code) out["code"] = *problem.code;
  if (problem.error) out["error"] = *problem.error;
  if (problem.head) out["head"] = service_base64(*problem.head);
  return out;
}

}  // namespace pavrel::testing
