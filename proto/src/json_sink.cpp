#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// Out of line, unlike the other defaults: the reader's unit sees no sink that
// takes number pairs, and with these in sight the compiler guesses that every
// sink keeps them, adding a comparison before the call at every array and
// pair the reader walks, where a call through the table is all it needs.

bool JsonSink::takes_number_pair() const { return false; }

void JsonSink::number_pair(double /*first*/, double /*second*/) {}

}  // namespace pavrel
