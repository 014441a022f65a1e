#include "named_kind_sink.hpp"

#include <utility>

#include "json_form.hpp"

namespace pavrel {

void NamedKindSink::scalar(const JsonValue& v) {
  if (!v.is_string()) return fail_type(v, "string or map");
  const auto& text = v.get_ref<const std::string&>();
  if (form_ == Form::unit) return choose(text);
  if (json_variant_index(names_, text)) return fail("invalid type: unit variant, expected struct variant");
  fail(json_unknown_variant(text, names_));
}

void NamedKindSink::open(bool object) {
  if (!object) return fail_container(false, "string or map");
  reading_ = true;
}

JsonSink* NamedKindSink::member(std::string_view key) {
  if (!reading_ || !key_.accept(key)) return nullptr;
  value_ = ShapeSink();
  return &value_;
}

void NamedKindSink::close() {
  if (!reading_) return;
  const std::string* name = key_.name();
  if (name == nullptr) return fail(std::string(kNotOneKey));
  if (!json_variant_index(names_, *name)) return fail(json_unknown_variant(*name, names_));
  const JsonValue& found = value_.found();
  if (form_ == Form::struct_body && !found.is_object()) return fail_type(found, "struct variant");
  if (form_ == Form::unit && !found.is_null()) return fail_type(found, "unit");
  choose(*name);
}

void NamedKindSink::choose(const std::string& name) {
  const auto index = json_variant_index(names_, name);
  if (!index) return fail(json_unknown_variant(name, names_));
  set_(*index);
}

}  // namespace pavrel
