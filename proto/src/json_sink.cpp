#include "json_sink.hpp"

#include <vector>

namespace pavrel {
namespace {

// Hands the parser's events to the sinks, one frame per open object or
// array; a frame without a sink skips everything inside it. Keeps the depth
// in check and notes whether the top-level value was complete when a fault
// came (then the fault is in what trails it).
class SinkSax {
 public:
  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  explicit SinkSax(JsonSink& root) : root_(&root) {}

  bool null() {
    return scalar([] { return JsonValue(nullptr); });
  }
  bool boolean(bool b) {
    return scalar([b] { return JsonValue(b); });
  }
  bool number_integer(number_integer_t n) {
    return scalar([n] { return JsonValue(n); });
  }
  bool number_unsigned(number_unsigned_t n) {
    return scalar([n] { return JsonValue(n); });
  }
  bool number_float(number_float_t d, const string_t& /*text*/) {
    return scalar([d] { return JsonValue(d); });
  }
  bool string(string_t& s) {
    return scalar([&s] { return JsonValue(std::move(s)); });
  }
  bool binary(binary_t& /*bytes*/) {
    return scalar([] { return JsonValue(); });  // the text parser never reports bytes
  }
  bool key(string_t& k) {
    JsonSink* sink = frames_.back().sink;
    pending_ = sink != nullptr ? sink->member(k) : nullptr;
    return true;
  }
  bool start_object(std::size_t /*size*/) { return open(true); }
  bool start_array(std::size_t /*size*/) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  template <class Exception>
  bool parse_error(std::size_t position, const std::string& /*token*/, const Exception& ex) {
    fault_position_ = position;
    fault_id_ = ex.id;
    return false;
  }

  [[nodiscard]] bool too_deep() const { return too_deep_; }
  [[nodiscard]] bool complete() const { return complete_; }
  [[nodiscard]] std::size_t fault_position() const { return fault_position_; }
  [[nodiscard]] int fault_id() const { return fault_id_; }

 private:
  struct Frame {
    JsonSink* sink;  // none: skipping
    bool object;
  };

  // The sink for the value that starts now.
  JsonSink* next_target() {
    if (frames_.empty()) return std::exchange(root_, nullptr);
    Frame& top = frames_.back();
    if (top.object) return std::exchange(pending_, nullptr);
    return top.sink != nullptr ? top.sink->element() : nullptr;
  }
  // A skipped value is never built.
  template <class Make>
  bool scalar(Make&& make) {
    if (JsonSink* target = next_target()) target->scalar(make());
    if (frames_.empty()) complete_ = true;
    return true;
  }
  bool open(bool object) {
    if (frames_.size() >= kJsonDepthLimit) {
      too_deep_ = true;
      return false;
    }
    JsonSink* target = next_target();
    if (target != nullptr) target->open(object);
    frames_.push_back({target, object});
    return true;
  }
  bool close() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    if (frame.sink != nullptr) frame.sink->close();
    if (frames_.empty()) complete_ = true;
    return true;
  }

  JsonSink* root_;
  JsonSink* pending_ = nullptr;
  std::vector<Frame> frames_;
  bool too_deep_ = false;
  bool complete_ = false;
  std::size_t fault_position_ = 0;
  int fault_id_ = 0;
};

std::optional<std::size_t> find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace

JsonStatus json_parse_into(std::string_view text, JsonSink& sink) {
  // A byte-order mark is not a blank; the parser below would skip it.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") return json_fault(json_syntax_fault(text, "expected value", 0));
  SinkSax sax(sink);
  if (JsonValue::sax_parse(text.begin(), text.end(), &sax)) {
    // The parser takes a zero byte for the end of the text, so whatever
    // follows one after a complete value would pass unseen. A zero byte
    // can stand nowhere inside a value, so after a successful parse the
    // first one is where the trailing bytes begin.
    if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos) {
      return json_fault(json_syntax_fault(text, "trailing characters", zero));
    }
    return sink.status();
  }
  if (sax.too_deep()) return json_fault(json_syntax_fault(text, "recursion limit exceeded", json_too_deep_index(text)));
  // The parser counts the byte it stopped at, from 1; the end of the text
  // counts as one byte past it.
  const std::size_t index = sax.fault_position() == 0 ? 0 : sax.fault_position() - 1;
  std::string_view what;
  if (sax.complete()) {
    what = "trailing characters";
  } else if (index >= text.size()) {
    what = "EOF while parsing a value";
  } else if (sax.fault_id() == 406) {  // a number beyond the range of a double
    what = "number out of range";
  } else {
    what = "expected value";
  }
  return json_fault(json_syntax_fault(text, what, index));
}

void json_replay(const JsonValue& v, JsonSink& sink) {
  if (v.is_object()) {
    sink.open(true);
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (JsonSink* member = sink.member(it.key())) json_replay(it.value(), *member);
    }
    sink.close();
  } else if (v.is_array()) {
    sink.open(false);
    for (const JsonValue& item : v) {
      if (JsonSink* element = sink.element()) json_replay(item, *element);
    }
    sink.close();
  } else {
    sink.scalar(v);
  }
}

void NamedKindSink::scalar(const JsonValue& v) {
  if (!v.is_string()) return fail_type(v, "string or map");
  const auto& text = v.get_ref<const std::string&>();
  if (form_ == Form::unit) return choose(text);
  if (find_name(names_, text)) return fail("invalid type: unit variant, expected struct variant");
  fail(json_unknown_variant(text, names_));
}

void NamedKindSink::open(bool object) {
  if (!object) return fail_container(false, "string or map");
  reading_ = true;
}

JsonSink* NamedKindSink::member(const std::string& key) {
  if (!reading_ || !key_.accept(key)) return nullptr;
  value_ = ShapeSink();
  return &value_;
}

void NamedKindSink::close() {
  if (!reading_) return;
  const std::string* name = key_.name();
  if (name == nullptr) return fail(std::string(kNotOneKey));
  if (!find_name(names_, *name)) return fail(json_unknown_variant(*name, names_));
  const JsonValue& found = value_.found();
  if (form_ == Form::struct_body && !found.is_object()) return fail_type(found, "struct variant");
  if (form_ == Form::unit && !found.is_null()) return fail_type(found, "unit");
  choose(*name);
}

void NamedKindSink::choose(const std::string& name) {
  const auto index = find_name(names_, name);
  if (!index) return fail(json_unknown_variant(name, names_));
  set_(*index);
}

}  // namespace pavrel
