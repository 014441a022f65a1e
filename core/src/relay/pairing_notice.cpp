#include "pavrel/core/relay/pairing_notice.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>

namespace pavrel {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Reads the notice's events as they come, building nothing: only the
// top-level object's own "pair" members are looked at, everything else is
// skipped. A tree built with a callback would cost the parser a rescan of
// every array after each of its objects, which a long array of empty
// objects turns into hours.
class NoticeSax {
 public:
  using Json = nlohmann::json;

  bool null() { return value(); }
  bool boolean(bool /*b*/) { return value(); }
  bool number_integer(Json::number_integer_t /*n*/) { return value(); }
  bool number_unsigned(Json::number_unsigned_t /*n*/) { return value(); }
  bool number_float(Json::number_float_t /*d*/, const Json::string_t& /*text*/) { return value(); }
  bool binary(Json::binary_t& /*bytes*/) { return value(); }
  bool string(Json::string_t& s) {
    if (at_pair()) pair_ = std::move(s);
    return value();
  }
  bool key(Json::string_t& k) {
    in_pair_ = depth_ == 1 && k == "pair";
    if (in_pair_) ++pairs_;
    return true;
  }
  bool start_object(std::size_t /*size*/) {
    if (depth_ == 0) top_is_object_ = true;
    in_pair_ = false;
    ++depth_;
    return true;
  }
  bool start_array(std::size_t /*size*/) {
    in_pair_ = false;
    ++depth_;
    return true;
  }
  bool end_object() {
    --depth_;
    return true;
  }
  bool end_array() {
    --depth_;
    return true;
  }
  template <class Exception>
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& /*ex*/) {
    return false;
  }

  // The pair text when the notice held exactly one "pair" and it was a text.
  [[nodiscard]] std::optional<std::string> pair() const {
    if (!top_is_object_ || pairs_ != 1) return std::nullopt;
    return pair_;
  }

 private:
  [[nodiscard]] bool at_pair() const { return depth_ == 1 && in_pair_; }
  bool value() {
    if (depth_ == 1) in_pair_ = false;
    return true;
  }

  std::size_t depth_ = 0;
  bool top_is_object_ = false;
  bool in_pair_ = false;  // the value that comes next is the top level's "pair"
  int pairs_ = 0;
  std::optional<std::string> pair_;
};

}  // namespace

std::optional<std::string> read_pairing_notice(std::string_view text) {
  // The parser takes a zero byte for the end of the text, so whatever
  // followed one would pass unseen; a zero byte can stand nowhere inside a
  // value, so any zero byte refuses the notice.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  NoticeSax sax;
  // Trailing white space is accepted and nothing else after the value.
  if (!nlohmann::json::sax_parse(text.begin(), text.end(), &sax)) return std::nullopt;
  auto value = sax.pair();
  if (!value || value->size() != 40 || !std::all_of(value->begin(), value->end(), is_hex_digit)) {
    return std::nullopt;
  }
  return value;
}

bool is_relay_pong(std::string_view text) { return text == "pong"; }

bool says_go(std::string_view text) { return text.find("\"go\"") != std::string_view::npos; }

}  // namespace pavrel
