// Strict reading and reading into a whole value, on the plain reader of
// json_sink.cpp.

#include "pavrel/proto/json_reader.hpp"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "json_form.hpp"
#include "json_sink.hpp"

namespace pavrel {

namespace {

// Stands between the reader and the caller's sink in strict reading: it
// takes every value, so that the keys of every object are seen, skipped or
// not, and hands on to the caller's sinks what they asked for. The reader
// itself is the plain one, which pays nothing for these checks.
class StrictSink final : public JsonSink {
 public:
  explicit StrictSink(JsonSink& inner) : next_(&inner) {}

  void scalar(const JsonValue& v) override {
    if (JsonSink* target = take()) target->scalar(v);
  }
  void string(std::string_view text) override {
    if (JsonSink* target = take()) target->string(text);
  }
  void unsigned_number(std::uint64_t n) override {
    if (JsonSink* target = take()) target->unsigned_number(n);
  }
  void integer(std::int64_t n) override {
    if (JsonSink* target = take()) target->integer(n);
  }
  void floating(double d) override {
    if (JsonSink* target = take()) target->floating(d);
  }
  void boolean(bool b) override {
    if (JsonSink* target = take()) target->boolean(b);
  }
  void open(bool object) override {
    JsonSink* target = take();
    if (target != nullptr) target->open(object);
    // Levels are kept once made, so that their key sets are reused.
    if (levels_.size() <= depth_) levels_.resize(depth_ + 1);
    Level& level = levels_[depth_++];
    level.sink = target;
    level.twice = false;
    level.keys.clear();
  }
  JsonSink* member(std::string_view key) override {
    Level& level = levels_[depth_ - 1];
    if (!level.keys.emplace(key).second) level.twice = true;
    next_ = level.sink != nullptr ? level.sink->member(key) : nullptr;
    return this;
  }
  JsonSink* element() override {
    const Level& level = levels_[depth_ - 1];
    next_ = level.sink != nullptr ? level.sink->element() : nullptr;
    return this;
  }
  void close() override {
    const Level& level = levels_[--depth_];
    // The object is refused where it ends; the first such object is the
    // fault, as the text shows them.
    if (level.twice) twice_ = true;
    if (level.sink != nullptr) level.sink->close();
  }

  // Whether an object that ended had a member twice.
  [[nodiscard]] bool twice() const { return twice_; }

 private:
  struct Level {
    JsonSink* sink = nullptr;  // none: skipped by the caller
    bool twice = false;
    std::unordered_set<std::string> keys;
  };
  JsonSink* take() { return std::exchange(next_, nullptr); }

  JsonSink* next_;  // where the value that starts now goes
  std::vector<Level> levels_;
  std::size_t depth_ = 0;
  bool twice_ = false;
};

}  // namespace

JsonStatus json_parse_strict(std::string_view text, JsonSink& sink, const JsonStrict& rules) {
  // A zero byte stands nowhere in JSON, inside a string or out; a reader
  // that took one for the end of the text would pass what follows unseen.
  if (text.find('\0') != std::string_view::npos) return json_fault(std::string(rules.zero_byte));
  StrictSink strict(sink);
  bool too_deep = false;
  const JsonStatus status = json_parse_limited(text, strict, rules.depth_limit, too_deep);
  // A member twice was met before wherever the reader stopped.
  if (strict.twice()) return json_fault(std::string(rules.member_twice));
  if (!status) {
    if (too_deep) return json_fault(std::string(rules.too_deep));
    if (!rules.not_json.empty()) return json_fault(std::string(rules.not_json));
    return status;
  }
  return sink.status();
}

namespace {

// Builds the whole value as the reader walks it: every member and element
// is read by this one sink, which places each value that starts into the
// container open at the time. Pointers into an array stay valid because
// nothing is added to it while one of its elements is open.
class TreeSink final : public JsonSink {
 public:
  void scalar(const JsonValue& v) override { (void)place(JsonValue(v)); }
  void string(std::string_view text) override { (void)place(JsonValue(std::string(text))); }
  void unsigned_number(std::uint64_t n) override { (void)place(JsonValue(n)); }
  void integer(std::int64_t n) override { (void)place(JsonValue(n)); }
  void floating(double d) override { (void)place(JsonValue(d)); }
  void boolean(bool b) override { (void)place(JsonValue(b)); }
  void open(bool object) override { open_.push_back(place(object ? JsonValue::object() : JsonValue::array())); }
  JsonSink* member(std::string_view key) override {
    key_.assign(key);
    return this;
  }
  JsonSink* element() override { return this; }
  void close() override { open_.pop_back(); }

  JsonValue take() { return std::move(root_); }

 private:
  JsonValue* place(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    JsonValue& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    JsonValue& member = parent[key_];
    member = std::move(value);
    return &member;
  }

  JsonValue root_;
  std::vector<JsonValue*> open_;
  std::string key_;
};

}  // namespace

std::expected<JsonValue, std::string> json_parse_value(std::string_view text, const JsonStrict& rules) {
  TreeSink sink;
  if (auto status = json_parse_strict(text, sink, rules); !status) return std::unexpected(std::move(status.error()));
  return sink.take();
}

JsonObjectSink::JsonObjectSink(std::string not_object, MissingText missing, std::vector<Member> members)
    : not_object_(std::move(not_object)),
      missing_(missing),
      members_(std::move(members)),
      given_(members_.size(), Given::no) {}

void JsonObjectSink::scalar(const JsonValue& /*v*/) { fail(not_object_); }

void JsonObjectSink::open(bool object) {
  if (object) reading_ = true;
  else fail(not_object_);
}

JsonSink* JsonObjectSink::member(std::string_view key) {
  if (!reading_) return nullptr;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key == key) {
      current_ = i;
      given_[i] = Given::value;
      return &gate_;
    }
  }
  return nullptr;
}

void JsonObjectSink::close() {
  if (!std::exchange(reading_, false)) return;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    const bool may_be_missing = m.presence == JsonPresence::optional || m.presence == JsonPresence::may_be_missing;
    if (given_[i] == Given::no) {
      if (may_be_missing) continue;
      return fail(missing_(m.key));
    }
    if (given_[i] == Given::null) {
      if (m.presence == JsonPresence::required) return fail(missing_(m.key));
      continue;
    }
    if (!m.sink->status()) {
      status_ = m.sink->status();
      return;
    }
  }
}

JsonSink* JsonObjectSink::Gate::target() const { return owner_.members_[owner_.current_].sink; }

void JsonObjectSink::Gate::scalar(const JsonValue& v) {
  // Where null is a value of its own, the member's sink judges it.
  if (v.is_null() && owner_.members_[owner_.current_].presence != JsonPresence::may_be_missing) {
    owner_.given_[owner_.current_] = Given::null;
    return;
  }
  target()->scalar(v);
}

}  // namespace pavrel
