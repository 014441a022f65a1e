#include "pavrel/core/account/service/service_paths.hpp"

namespace pavrel {

std::expected<std::string, ServiceError> join_action_path(std::string_view id, std::string_view action) {
  const auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  };
  bool ok = !id.empty();
  for (const char c : id) ok = ok && allowed(c);
  if (!ok) return std::unexpected(ServiceError(ServiceError::Refused{400, "malformed", "That isn't a join request."}));
  std::string path = "/api/v1/joins/";
  path.append(id).append("/").append(action);
  return path;
}

std::string updates_path(const std::optional<Hash32>& after) {
  std::string path = "/api/v1/updates";
  if (after) path += "?after=" + key_text(*after);
  return path;
}

}  // namespace pavrel
