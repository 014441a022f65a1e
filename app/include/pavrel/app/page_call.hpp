#pragma once
// A page's call as it reaches the program: one JSON message
// {"id": n, "cmd": name, "args": {...}} from a page of the app's own
// origin, and the one answer it gets back, {"id": n, "ok": value} or
// {"id": n, "err": text}. Every message is outside input: it is bounded
// before it is parsed and read strictly; one that cannot be answered (no
// id) is dropped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace pavrel::app {

using JsonValue = nlohmann::json;
// Results keep the order in which their keys were written.
using ResultJson = nlohmann::ordered_json;

// The text, or null where there is none.
ResultJson text_or_null(const std::optional<std::string>& text);

inline constexpr std::string_view kAppOrigin = "https://pavrel.invalid";
inline constexpr std::size_t kPageMessageLimit = 64 * 1024;
// The largest whole number a page's script counts exactly.
inline constexpr std::uint64_t kMaxCallId = (std::uint64_t{1} << 53) - 1;

struct PageCall {
  std::uint64_t id = 0;
  std::string cmd;
  JsonValue args = JsonValue::object();
};

// A call whose id is known but whose name or arguments object is wrong:
// answered at once with the reader's description.
struct RefusedCall {
  std::uint64_t id = 0;
  std::string error;
};

using DecodedCall = std::variant<PageCall, RefusedCall>;

// Whether a page at this address is one of the app's own.
bool from_app_origin(std::string_view source);

// None (the message is dropped, unanswered) when it comes from another
// origin, is over the limit, is not one JSON object without repeated keys,
// or has no whole-number id from 0 to kMaxCallId. A missing or null "args"
// reads as {}.
std::optional<DecodedCall> decode_page_call(std::string_view source, std::string_view message);

// The answers' texts; a text that is not valid UTF-8 has its bad bytes
// replaced rather than lose the answer.
std::string page_answer_ok(std::uint64_t id, const ResultJson& value);
std::string page_answer_err(std::uint64_t id, std::string_view text);

}  // namespace pavrel::app
