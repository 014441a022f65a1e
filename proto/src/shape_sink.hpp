#pragma once
// The sink that keeps only what kind a value is, skipping its insides.

#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// Whether a value is an object, null, or what else it is; its insides are
// skipped.
class ShapeSink final : public JsonSink {
 public:
  void scalar(const JsonValue& v) override { found_ = v; }
  void open(bool object) override { found_ = object ? JsonValue::object() : JsonValue::array(); }
  // Only the kind of a container is kept, never what it holds.
  [[nodiscard]] const JsonValue& found() const { return found_; }

 private:
  JsonValue found_;
};

}  // namespace pavrel
