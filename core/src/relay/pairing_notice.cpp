#include "pavrel/core/relay/pairing_notice.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "pavrel/proto/json_reader.hpp"

namespace pavrel {

namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of a "pair" member: kept when it is a text, none otherwise;
// what a container holds is skipped.
class PairSink final : public JsonSink {
 public:
  void scalar(const JsonValue& /*v*/) override { text_.reset(); }
  void string(std::string_view text) override { text_ = std::string(text); }
  void open(bool /*object*/) override { text_.reset(); }

  std::optional<std::string> text_;
};

// Only the top-level object's own "pair" members are looked at, everything
// else is skipped unbuilt, so a long array of anything costs no more than
// reading it.
class NoticeSink final : public JsonSink {
 public:
  void scalar(const JsonValue& /*v*/) override {}
  void open(bool object) override { top_is_object_ = object; }
  JsonSink* member(std::string_view key) override {
    if (key != "pair") return nullptr;
    ++pairs_;
    return &pair_;
  }

  // The pair text when the notice held exactly one "pair" and it was a text.
  [[nodiscard]] std::optional<std::string> pair() const {
    if (!top_is_object_ || pairs_ != 1) return std::nullopt;
    return pair_.text_;
  }

 private:
  bool top_is_object_ = false;
  int pairs_ = 0;
  PairSink pair_;
};

}  // namespace

std::optional<std::string> read_pairing_notice(std::string_view text) {
  NoticeSink sink;
  // Trailing white space is accepted and nothing else after the value, a
  // zero byte included.
  if (!json_parse_into(text, sink)) return std::nullopt;
  auto value = sink.pair();
  if (!value || value->size() != 40 || !std::all_of(value->begin(), value->end(), is_hex_digit)) {
    return std::nullopt;
  }
  return value;
}

bool is_relay_pong(std::string_view text) { return text == "pong"; }

bool says_go(std::string_view text) { return text.find("\"go\"") != std::string_view::npos; }

}  // namespace pavrel
