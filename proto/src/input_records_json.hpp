#pragma once
// The JSON forms of input (Point, Size, MouseButton, Modifiers, InputEvent,
// InputRefusal): the sinks and writers through which the control messages
// read and write them.
//
// Points and sizes are read in place inside the record or list that holds
// them, and how they are held changes the layout of that container's sink.
// Their in-place sinks are declared here, ahead of the only declarations of
// their readers: a unit cannot read a point or a size without including this
// header (they have no reader otherwise, and such a unit does not compile),
// so every unit that builds the reader of a record holding one builds the
// same one.

#include "json_form.hpp"
#include "json_sink_slot.hpp"
#include "pair_sink.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// [x, y]
template <>
struct JsonInlineSink<Point> {
  using type = NumberPairSink;
  static type make(Point& out) { return number_pair_sink(out.x, out.y); }
};
// [width, height]
template <>
struct JsonInlineSink<Size> {
  using type = NumberPairSink;
  static type make(Size& out) { return number_pair_sink(out.width, out.height); }
};

JsonSinkPtr json_sink(Point& out);
void json_write(JsonWriter& w, const Point& point);
JsonSinkPtr json_sink(Size& out);
void json_write(JsonWriter& w, const Size& size);
JsonStatus json_read_scalar(const JsonValue& v, MouseButton& out);
void json_write(JsonWriter& w, MouseButton button);
JsonStatus json_read_scalar(const JsonValue& v, Modifiers& out);
void json_write(JsonWriter& w, const Modifiers& modifiers);
JsonSinkPtr json_sink(InputEvent& out);
void json_write(JsonWriter& w, const InputEvent& event);
// {"covered":{}}; the members of the field object are not looked into.
JsonSinkPtr json_sink(InputRefusal& out);
void json_write(JsonWriter& w, InputRefusal refusal);

}  // namespace pavrel
