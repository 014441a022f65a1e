#pragma once
// The sink of a list that a hand-written reader declares, each element read
// into a value of its own by a reader made for it.

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// An array whose elements are read one at a time, each into a value of its
// own by a `Reader` made for it (constructed from the value; a sink itself
// or one with `sink()`); the first faulty element is the fault. Anything
// but an array is the fault `not_array`.
template <class T, class Reader>
class JsonListSink final : public JsonSink {
 public:
  JsonListSink(std::vector<T>& out, std::string not_array) : out_(out), not_array_(std::move(not_array)) {}

  void scalar(const JsonValue& /*v*/) override { fail(not_array_); }
  void open(bool object) override {
    if (object) fail(not_array_);
    else reading_ = true;
  }
  JsonSink* element() override {
    if (!keep_last()) return nullptr;
    current_ = std::make_unique<Element>();
    if constexpr (std::is_base_of_v<JsonSink, Reader>) {
      return &current_->reader;
    } else {
      return &current_->reader.sink();
    }
  }
  void close() override {
    (void)keep_last();
    reading_ = false;
  }

 private:
  struct Element {
    T value{};
    Reader reader{value};
  };
  // Keeps the element just read; false once one was faulty.
  bool keep_last() {
    if (!reading_) return false;
    const std::unique_ptr<Element> last = std::move(current_);
    if (last == nullptr) return true;
    const JsonSink* sink = nullptr;
    if constexpr (std::is_base_of_v<JsonSink, Reader>) {
      sink = &last->reader;
    } else {
      sink = &last->reader.sink();
    }
    if (!sink->status()) {
      status_ = sink->status();
      reading_ = false;
      return false;
    }
    out_.push_back(std::move(last->value));
    return true;
  }

  std::vector<T>& out_;
  std::string not_array_;
  std::unique_ptr<Element> current_;
  bool reading_ = false;
};

}  // namespace pavrel
