#pragma once
// The JSON forms of a clipboard and of offered files (ClipboardPayload,
// OfferedFile, FileOffer, FileDestination, DragAnswer): the sinks and
// writers through which the control messages read and write them.

#include "json_form.hpp"
#include "pavrel/proto/clipboard_records.hpp"
#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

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

}  // namespace pavrel
