#include "pavrel/app/page_call.hpp"

#include "pavrel/proto/json_reader.hpp"
#include "pavrel/proto/json_scalar.hpp"

namespace pavrel::app {
namespace {

// A key repeated in any object, a zero byte, or nesting deeper than any
// page sends makes the whole message unreadable, so the program never acts
// on a value the page's own reading would not have seen. The message is
// dropped unanswered either way, so the fault texts are the reader's.
constexpr JsonStrict kPageRules = [] {
  JsonStrict rules;
  rules.depth_limit = 64;
  return rules;
}();

std::optional<std::uint64_t> call_id(const JsonValue& id) {
  std::uint64_t n = 0;
  if (!id.is_number_integer() || !json_read_scalar(id, n) || n > kMaxCallId) return std::nullopt;
  return n;
}

std::string dump(const auto& value) { return value.dump(-1, ' ', false, JsonValue::error_handler_t::replace); }

}  // namespace

bool from_app_origin(std::string_view source) {
  if (!source.starts_with(kAppOrigin)) return false;
  const std::string_view rest = source.substr(kAppOrigin.size());
  return rest.empty() || rest.front() == '/';
}

std::optional<DecodedCall> decode_page_call(std::string_view source, std::string_view message) {
  if (!from_app_origin(source) || message.size() > kPageMessageLimit) return std::nullopt;
  auto document = json_parse_value(message, kPageRules);
  if (!document || !document->is_object()) return std::nullopt;
  const auto id_field = document->find("id");
  if (id_field == document->end()) return std::nullopt;
  const auto id = call_id(*id_field);
  if (!id) return std::nullopt;

  PageCall call{*id, {}, JsonValue::object()};
  const auto cmd = document->find("cmd");
  if (cmd == document->end()) return RefusedCall{*id, "missing field `cmd`"};
  if (auto read = json_read_scalar(*cmd, call.cmd); !read) return RefusedCall{*id, read.error()};
  const auto args = document->find("args");
  if (args != document->end() && !args->is_null()) {
    if (!args->is_object()) return RefusedCall{*id, json_invalid_type(*args, "a map")};
    call.args = std::move(*args);
  }
  return call;
}

ResultJson text_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

std::string page_answer_ok(std::uint64_t id, const ResultJson& value) {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":" + dump(value) + "}";
}

std::string page_answer_err(std::uint64_t id, std::string_view text) {
  return "{\"id\":" + std::to_string(id) + ",\"err\":" + dump(JsonValue(std::string(text))) + "}";
}

}  // namespace pavrel::app
