#pragma once
// The JSON sinks and writers of the records that control messages carry.
// Each record's unit defines its own; the codec and the account log's JSON
// use them through these declarations.

#include "json_form.hpp"
#include "json_sink_slot.hpp"
#include "pair_sink.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "pavrel/proto/stream_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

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

JsonSinkPtr json_sink(TitleBar& out);
void json_write(JsonWriter& w, const TitleBar& bar);
JsonSinkPtr json_sink(SoundState& out);
void json_write(JsonWriter& w, const SoundState& state);
JsonSinkPtr json_sink(MoveState& out);
void json_write(JsonWriter& w, const MoveState& state);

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
JsonSinkPtr json_sink(InputRefusal& out);
void json_write(JsonWriter& w, InputRefusal refusal);

JsonSinkPtr json_sink(ClipboardPayload& out);
void json_write(JsonWriter& w, const ClipboardPayload& payload);
JsonSinkPtr json_sink(OfferedFile& out);
void json_write(JsonWriter& w, const OfferedFile& file);
JsonSinkPtr json_sink(FileOffer& out);
void json_write(JsonWriter& w, const FileOffer& offer);
JsonSinkPtr json_sink(FileDestination& out);
void json_write(JsonWriter& w, FileDestination destination);
JsonSinkPtr json_sink(DragAnswer& out);
void json_write(JsonWriter& w, const DragAnswer& answer);

JsonSinkPtr json_sink(Entry& out);
void json_write(JsonWriter& w, const Entry& entry);
JsonSinkPtr json_sink(Member& out);
void json_write(JsonWriter& w, const Member& member);

// A pair: an array of exactly two numbers.
JsonSinkPtr json_pair_sink(double& first, double& second);
void json_write_pair(JsonWriter& w, double first, double second);

// Points, sizes and rectangles are read in place inside the record or list
// that holds them: [x, y], [width, height] and [[x, y], [width, height]].
template <>
struct JsonInlineSink<Point> {
  using type = NumberPairSink;
  static type make(Point& out) { return number_pair_sink(out.x, out.y); }
};
template <>
struct JsonInlineSink<Size> {
  using type = NumberPairSink;
  static type make(Size& out) { return number_pair_sink(out.width, out.height); }
};
template <>
struct JsonInlineSink<Rect> {
  using type = PairSink<NumberPairSink, NumberPairSink>;
  static type make(Rect& out) { return {number_pair_sink(out.x, out.y), number_pair_sink(out.width, out.height)}; }
};

// A name of a kind with no fields of its own, written {"name":{}}; the
// members of the field object are ignored on reading.
void json_write_bare_variant(JsonWriter& w, std::string_view name);

}  // namespace pavrel
