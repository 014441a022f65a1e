#pragma once
// The sink of an array of exactly two values (a point, a size, a frame),
// each read by a sink of its own held in place; and the writer of a pair of
// numbers.

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "json_form.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "scalar_sink.hpp"

namespace pavrel {

// An array of exactly two values, read by the two sinks it holds.
template <class First, class Second>
class PairSink final : public JsonSink {
 public:
  PairSink(First first, Second second) : first_(std::move(first)), second_(std::move(second)) {}
  void scalar(const JsonValue& v) override { fail_type(v, "an array of length 2"); }
  void open(bool object) override {
    if (object) fail_container(true, "an array of length 2");
    else reading_ = true;
  }
  JsonSink* element() override {
    const std::size_t index = elements_++;
    if (!reading_ || index >= 2) return nullptr;
    if (index == 0) return &first_;
    return &second_;
  }
  void close() override {
    if (!reading_) return;
    if (elements_ < 2) return fail("invalid length " + std::to_string(elements_) + ", expected an array of length 2");
    if (!first_.status()) {
      status_ = first_.status();
      return;
    }
    if (!second_.status()) {
      status_ = second_.status();
      return;
    }
    if (elements_ > 2) fail("invalid length " + std::to_string(elements_) + ", expected fewer elements in array");
  }
  bool restart() override {
    clear_fault();
    reading_ = false;
    elements_ = 0;
    return first_.restart() && second_.restart();
  }
  [[nodiscard]] bool takes_number_pair() const override { return kNumbers; }
  void number_pair(double first, double second) override {
    if constexpr (kNumbers) {
      open(false);
      first_.floating(first);
      second_.floating(second);
      elements_ = 2;
      close();
    }
  }

 private:
  static constexpr bool kNumbers =
      std::is_same_v<First, ScalarSink<double>> && std::is_same_v<Second, ScalarSink<double>>;
  First first_;
  Second second_;
  bool reading_ = false;
  std::size_t elements_ = 0;
};

// [first, second], two numbers read in place.
using NumberPairSink = PairSink<ScalarSink<double>, ScalarSink<double>>;
inline NumberPairSink number_pair_sink(double& first, double& second) {
  return {ScalarSink<double>(first), ScalarSink<double>(second)};
}

// The same pair read by a sink of its own, for a pair that stands where no
// container holds its sink in place; and the pair written.
JsonSinkPtr json_pair_sink(double& first, double& second);
void json_write_pair(JsonWriter& w, double first, double second);

}  // namespace pavrel
