#include "pair_sink.hpp"

#include <memory>

namespace pavrel {

JsonSinkPtr json_pair_sink(double& first, double& second) {
  return std::make_unique<NumberPairSink>(number_pair_sink(first, second));
}

void json_write_pair(JsonWriter& w, double first, double second) {
  w.raw('[');
  w.number(first);
  w.raw(',');
  w.number(second);
  w.raw(']');
}

}  // namespace pavrel
