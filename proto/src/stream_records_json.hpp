#pragma once
// The JSON forms of what a host tells a viewer about an open stream
// (TitleBar, SoundState, MoveState): the sinks and writers through which the
// control messages read and write them. A title bar holds frames: their
// in-place sink comes with window_records_json.hpp, included here.

#include "json_form.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "pavrel/proto/stream_records.hpp"
#include "window_records_json.hpp"

namespace pavrel {

JsonSinkPtr json_sink(TitleBar& out);
void json_write(JsonWriter& w, const TitleBar& bar);
JsonSinkPtr json_sink(SoundState& out);
void json_write(JsonWriter& w, const SoundState& state);
JsonSinkPtr json_sink(MoveState& out);
void json_write(JsonWriter& w, const MoveState& state);

}  // namespace pavrel
