#include "pavrel/app/join_prompt.hpp"

#include <array>

#include "pavrel/core/account/flow/join_exchange.hpp"

namespace pavrel::app {
namespace {

// U+061C, U+200E, U+200F, U+202A to U+202E and U+2066 to U+2069 in UTF-8.
constexpr std::array<std::string_view, 12> kDirectional = {
    "\xD8\x9C",     "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",
    "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"};
constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";
constexpr std::string_view kPopIsolate = "\xE2\x81\xA9";
// U+2066, U+2067, U+2068: what opens an isolate.
constexpr std::array<std::string_view, 3> kIsolateOpeners = {"\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8"};

std::size_t count_of(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace

std::string isolated_name(std::string_view name) {
  bool directional = false;
  for (const auto mark : kDirectional) directional = directional || name.find(mark) != std::string_view::npos;
  if (!directional) return std::string(name);
  // Each pop inside the name could close one isolate opened around it, and
  // what follows would then escape; so one more isolate is opened than the
  // name can close, and every isolate still open is closed after it, which
  // also ends any embedding or override the name started.
  const std::size_t pops = count_of(name, kPopIsolate);
  std::size_t openers = 0;
  for (const auto opener : kIsolateOpeners) openers += count_of(name, opener);
  std::string out;
  for (std::size_t i = 0; i < pops + 1; ++i) out += kFirstStrongIsolate;
  out += name;
  for (std::size_t i = 0; i < pops + 1 + openers; ++i) out += kPopIsolate;
  return out;
}

JoinPrompt make_join_prompt(const JoinRequest& request) {
  JoinPrompt prompt;
  prompt.id = request.id;
  prompt.line = join_request_line(isolated_name(request.newcomer.name), request.code.value_or(""));
  return prompt;
}

ResultJson join_prompt_json(const JoinPrompt& prompt) {
  ResultJson json = ResultJson::object();
  json["id"] = prompt.id;
  json["line"] = prompt.line;
  json["allow"] = prompt.allow;
  json["refuse"] = prompt.refuse;
  return json;
}

std::optional<JoinPrompt> first_shown_prompt(const std::vector<JoinRequest>& requests) {
  for (const auto& request : requests) {
    if (request.code) return make_join_prompt(request);
  }
  return std::nullopt;
}

std::optional<JoinPrompt> join_prompt(AccountFlow* flow) {
  if (flow == nullptr) return std::nullopt;
  return first_shown_prompt(flow->join_requests());
}

}  // namespace pavrel::app
