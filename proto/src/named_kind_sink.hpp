#pragma once
// The sink of a name from a fixed list, for kinds without fields of their
// own.

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "one_key.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "shape_sink.hpp"

namespace pavrel {

// A name from a fixed list, for kinds without fields of their own: as the
// key of a one-key object whose value is an object that is not looked into,
// {"name":{}}, or (unit kinds) as a bare "name" or {"name":null}.
class NamedKindSink final : public JsonSink {
 public:
  enum class Form { struct_body, unit };
  // `set` is given the index of the name once the value was read whole.
  NamedKindSink(std::span<const std::string_view> names, Form form, std::function<void(std::size_t)> set)
      : names_(names), form_(form), set_(std::move(set)) {}
  void scalar(const JsonValue& v) override;
  void open(bool object) override;
  JsonSink* member(std::string_view key) override;
  void close() override;

 private:
  void choose(const std::string& name);
  std::span<const std::string_view> names_;
  Form form_;
  std::function<void(std::size_t)> set_;
  bool reading_ = false;
  OneKey key_;
  ShapeSink value_;
};

}  // namespace pavrel
