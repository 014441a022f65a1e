#include "pavrel/core/relay/pairing_notice.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace pavrel {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<std::string> read_pairing_notice(std::string_view text) {
  // Only the top-level object's own "pair" counts; a second one there makes
  // the notice unreadable, whatever nested members hold.
  int pairs = 0;
  const nlohmann::json::parser_callback_t count_pairs = [&pairs](int depth, nlohmann::json::parse_event_t event,
                                                                 nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string() &&
        parsed.get_ref<const std::string&>() == "pair") {
      ++pairs;
    }
    return true;
  };
  // nlohmann accepts trailing white space and nothing else after the value.
  const nlohmann::json notice = nlohmann::json::parse(text.begin(), text.end(), count_pairs, false);
  if (notice.is_discarded() || !notice.is_object() || pairs != 1) {
    return std::nullopt;
  }
  const auto pair = notice.find("pair");
  if (pair == notice.end() || !pair->is_string()) {
    return std::nullopt;
  }
  const auto& value = pair->get_ref<const std::string&>();
  if (value.size() != 40 || !std::all_of(value.begin(), value.end(), is_hex_digit)) {
    return std::nullopt;
  }
  return value;
}

bool is_relay_pong(std::string_view text) { return text == "pong"; }

bool says_go(std::string_view text) { return text.find("\"go\"") != std::string_view::npos; }

}  // namespace pavrel
