#pragma once
// The JSON forms of the greeting and of what a host shares (Hello, Platform,
// RemoteWindow, RemoteDisplay and their frame, Rect): the sinks and writers
// through which the control messages read and write them.
//
// A frame is read in place inside the record or list that holds it, and
// how it is held changes the layout of that container's sink. Its in-place
// sink is declared here, ahead of the only declaration of its reader: a
// unit cannot read a frame without including this header (a frame has no
// reader otherwise, and such a unit does not compile), so every unit that
// builds the reader of a record or list holding a frame builds the same one.

#include "json_form.hpp"
#include "json_sink_slot.hpp"
#include "pair_sink.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

// [[x, y], [width, height]]
template <>
struct JsonInlineSink<Rect> {
  using type = PairSink<NumberPairSink, NumberPairSink>;
  static type make(Rect& out) { return {number_pair_sink(out.x, out.y), number_pair_sink(out.width, out.height)}; }
};

JsonSinkPtr json_sink(Rect& out);
void json_write(JsonWriter& w, const Rect& rect);
JsonStatus json_read_scalar(const JsonValue& v, Platform& out);
void json_write(JsonWriter& w, Platform platform);
JsonSinkPtr json_sink(Hello& out);
void json_write(JsonWriter& w, const Hello& hello);
JsonSinkPtr json_sink(RemoteWindow& out);
void json_write(JsonWriter& w, const RemoteWindow& window);
JsonSinkPtr json_sink(RemoteDisplay& out);
void json_write(JsonWriter& w, const RemoteDisplay& display);

}  // namespace pavrel
