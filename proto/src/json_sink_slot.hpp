#pragma once
// Which sink reads a value of a given type (json_sink), and where the sink
// of a record's field or a list's element is kept while values come
// (JsonSinkSlot): held in place for the types that allow it, so that
// reading a field or an element allocates no sink.

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "json_form.hpp"
#include "pavrel/proto/json_sink.hpp"
#include "scalar_sink.hpp"

namespace pavrel {

// A list or an optional holds values whose sinks are chosen here in turn:
// their sinks (list_sink.hpp, optional_sink.hpp) include this header, and a
// reader of values that may be lists or optionals includes them too
// (record_sink.hpp does).
template <class T>
class ListSink;
template <class T>
class OptionalSink;

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// The sink for any value. Records, variants and the types with a JSON form
// of their own declare a `json_sink` overload in the JSON unit of their
// family (window_records_json.hpp and its siblings); lists, optionals and
// plain values are handled here.
template <class T>
JsonSinkPtr json_sink(T& out) {
  if constexpr (IsOptional<T>::value) {
    return std::make_unique<OptionalSink<typename T::value_type>>(out);
  } else if constexpr (IsVector<T>::value && !std::is_same_v<T, Bytes>) {
    return std::make_unique<ListSink<typename T::value_type>>(out);
  } else {
    return std::make_unique<ScalarSink<T>>(out);
  }
}

// The sink of a type that can be held in place, inside the sink of what
// contains it, so that reading a field or an element allocates no sink:
// `type` and `make(T&)`. Plain numbers and texts have one; a type with a
// fixed form of its own may declare one, beside and ahead of its
// `json_sink` overload, so that every reader of a record holding it sees it
// (window_records_json.hpp and input_records_json.hpp do).
template <class T>
struct JsonInlineSink {};
template <class T>
  requires(std::is_arithmetic_v<T> || std::is_same_v<T, std::string>)
struct JsonInlineSink<T> {
  using type = ScalarSink<T>;
  static type make(T& out) { return type(out); }
};

// Where a container keeps the sink of one field or element, made with the
// place the value goes: a sink held in place when the type has an inline
// one, else one made when a value first shows up; either is restarted for
// each later value.
template <class T>
class JsonSinkSlot {
 public:
  explicit JsonSinkSlot(T& out) : out_(out) {}
  JsonSink* start() {
    if (!sink_ || !sink_->restart()) sink_ = json_sink(out_);
    return sink_.get();
  }

 private:
  T& out_;
  JsonSinkPtr sink_;
};
template <class T>
  requires requires { typename JsonInlineSink<T>::type; }
class JsonSinkSlot<T> {
 public:
  explicit JsonSinkSlot(T& out) : sink_(JsonInlineSink<T>::make(out)) {}
  JsonSink* start() {
    sink_.restart();
    return &sink_;
  }

 private:
  typename JsonInlineSink<T>::type sink_;
};

}  // namespace pavrel
