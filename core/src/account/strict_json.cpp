#include "account/strict_json.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "pavrel/core/account/service/service_records.hpp"

namespace pavrel::service_json {
namespace {

using Json = nlohmann::json;

// Builds the value from the parser's events, refusing a member given twice
// and nesting beyond the limit as they come. The parser's own tree builder
// with a callback would do the same checks, but it rescans the parent array
// after every object it finishes, so a long array of empty objects would
// take time that grows with the square of its length.
class StrictSax {
 public:
  bool null() { return put(Json(nullptr)); }
  bool boolean(bool b) { return put(Json(b)); }
  bool number_integer(Json::number_integer_t n) { return put(Json(n)); }
  bool number_unsigned(Json::number_unsigned_t n) { return put(Json(n)); }
  bool number_float(Json::number_float_t d, const Json::string_t& /*text*/) { return put(Json(d)); }
  bool string(Json::string_t& s) { return put(Json(std::move(s))); }
  bool binary(Json::binary_t& /*bytes*/) { return put(Json()); }  // the text parser never reports bytes
  bool key(Json::string_t& k) {
    Open& object = open_.back();
    // A name read before would replace its member: refused when the object
    // ends, as the check has always been made there.
    if (object.value->contains(k)) object.twice = true;
    key_ = std::move(k);
    return true;
  }
  bool start_object(std::size_t /*size*/) { return open(Json::object()); }
  bool start_array(std::size_t /*size*/) { return open(Json::array()); }
  bool end_object() {
    if (open_.back().twice) return refuse("a member twice");
    open_.pop_back();
    return true;
  }
  bool end_array() {
    open_.pop_back();
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& /*ex*/) {
    return false;
  }

  [[nodiscard]] const std::optional<std::string>& refusal() const { return refusal_; }
  Json take() { return std::move(root_); }

 private:
  struct Open {
    Json* value;
    bool twice = false;
  };

  // Where the value that starts now goes; pointers into an array stay
  // valid because nothing is added to it while one of its items is open.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    Json& member = parent[key_];
    member = std::move(value);
    return &member;
  }
  bool put(Json value) {
    (void)place(std::move(value));
    return true;
  }
  bool open(Json value) {
    // The levels around the one being opened.
    if (open_.size() >= kServiceJsonDepthLimit) return refuse("nested deeper than 128 levels");
    open_.push_back(Open{place(std::move(value))});
    return true;
  }
  bool refuse(std::string what) {
    refusal_ = std::move(what);
    return false;
  }

  Json root_;
  std::vector<Open> open_;
  std::string key_;
  std::optional<std::string> refusal_;
};

}  // namespace

std::expected<nlohmann::json, std::string> parse_strict(std::string_view text) {
  // The parser takes a zero byte for the end of the text, and a zero byte
  // can stand nowhere inside a JSON value: any zero byte is refused.
  if (text.find('\0') != std::string_view::npos) return std::unexpected("a zero byte in the text");
  StrictSax sax;
  try {
    if (Json::sax_parse(text.begin(), text.end(), &sax)) return sax.take();
  } catch (const std::exception&) {
    return std::unexpected("not one JSON value");
  }
  if (sax.refusal()) return std::unexpected(*sax.refusal());
  return std::unexpected("not one JSON value");
}

}  // namespace pavrel::service_json
