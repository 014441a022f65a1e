#pragma once
// The JSON readers and writers of the records that control messages carry.
// Each record's unit defines its own; the codec and the account log's JSON
// use them through these declarations.

#include "json_form.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/input_records.hpp"
#include "pavrel/proto/stream_records.hpp"
#include "pavrel/proto/window_records.hpp"

namespace pavrel {

JsonStatus json_read(const JsonValue& v, Rect& out);
void json_write(JsonWriter& w, const Rect& rect);
JsonStatus json_read(const JsonValue& v, Platform& out);
void json_write(JsonWriter& w, Platform platform);
JsonStatus json_read(const JsonValue& v, Hello& out);
void json_write(JsonWriter& w, const Hello& hello);
JsonStatus json_read(const JsonValue& v, RemoteWindow& out);
void json_write(JsonWriter& w, const RemoteWindow& window);
JsonStatus json_read(const JsonValue& v, RemoteDisplay& out);
void json_write(JsonWriter& w, const RemoteDisplay& display);

JsonStatus json_read(const JsonValue& v, TitleBar& out);
void json_write(JsonWriter& w, const TitleBar& bar);
JsonStatus json_read(const JsonValue& v, SoundState& out);
void json_write(JsonWriter& w, const SoundState& state);
JsonStatus json_read(const JsonValue& v, MoveState& out);
void json_write(JsonWriter& w, const MoveState& state);

JsonStatus json_read(const JsonValue& v, Point& out);
void json_write(JsonWriter& w, const Point& point);
JsonStatus json_read(const JsonValue& v, Size& out);
void json_write(JsonWriter& w, const Size& size);
JsonStatus json_read(const JsonValue& v, MouseButton& out);
void json_write(JsonWriter& w, MouseButton button);
JsonStatus json_read(const JsonValue& v, Modifiers& out);
void json_write(JsonWriter& w, const Modifiers& modifiers);
JsonStatus json_read(const JsonValue& v, InputEvent& out);
void json_write(JsonWriter& w, const InputEvent& event);
JsonStatus json_read(const JsonValue& v, InputRefusal& out);
void json_write(JsonWriter& w, InputRefusal refusal);

JsonStatus json_read(const JsonValue& v, ClipboardPayload& out);
void json_write(JsonWriter& w, const ClipboardPayload& payload);
JsonStatus json_read(const JsonValue& v, OfferedFile& out);
void json_write(JsonWriter& w, const OfferedFile& file);
JsonStatus json_read(const JsonValue& v, FileOffer& out);
void json_write(JsonWriter& w, const FileOffer& offer);
JsonStatus json_read(const JsonValue& v, FileDestination& out);
void json_write(JsonWriter& w, FileDestination destination);
JsonStatus json_read(const JsonValue& v, DragAnswer& out);
void json_write(JsonWriter& w, const DragAnswer& answer);

JsonStatus json_read(const JsonValue& v, Entry& out);
void json_write(JsonWriter& w, const Entry& entry);
JsonStatus json_read(const JsonValue& v, Member& out);
void json_write(JsonWriter& w, const Member& member);

// A pair: an array of exactly two numbers.
JsonStatus json_read_pair(const JsonValue& v, double& first, double& second);
void json_write_pair(JsonWriter& w, double first, double second);

// Fields of an enum with no fields of its own, written {"name":{}}; the
// members of the field object are ignored on reading.
JsonStatus json_read_bare_variant(const JsonValue& v, std::span<const std::string_view> names, std::size_t& index);
void json_write_bare_variant(JsonWriter& w, std::string_view name);

}  // namespace pavrel
