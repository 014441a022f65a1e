#include "strict_json.hpp"

#include <vector>

#include "pavrel/core/account/service/service_records.hpp"

namespace pavrel::service_json {
namespace {

struct Refusal {
  std::string what;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text) {
  // The parser takes a zero byte for the end of the text, and a zero byte
  // can stand nowhere inside a JSON value: any zero byte is refused.
  if (text.find('\0') != std::string_view::npos) return std::unexpected("a zero byte in the text");
  // Members read so far, one count per object being read. The object
  // keeps one value per name, so a finished object with fewer members than
  // were read had a name twice: a check in constant time per member.
  std::vector<std::size_t> open_objects;
  const auto callback = [&open_objects](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    switch (event) {
      case Event::object_start:
      case Event::array_start:
        // depth counts the levels around the one being opened.
        if (static_cast<std::size_t>(depth) >= kServiceJsonDepthLimit) {
          throw Refusal{"nested deeper than 128 levels"};
        }
        if (event == Event::object_start) open_objects.push_back(0);
        break;
      case Event::key:
        ++open_objects.back();
        break;
      case Event::object_end:
        if (parsed.size() != open_objects.back()) throw Refusal{"a member twice"};
        open_objects.pop_back();
        break;
      default:
        break;
    }
    return true;
  };
  try {
    auto value = nlohmann::json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::unexpected("not one JSON value");
    return value;
  } catch (const Refusal& refusal) {
    return std::unexpected(refusal.what);
  } catch (const std::exception&) {
    return std::unexpected("not one JSON value");
  }
}

}  // namespace pavrel::service_json
