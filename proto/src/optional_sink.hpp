#pragma once
// The sink of a value that may be absent: null stands for none, anything
// else is read into the value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "json_sink_slot.hpp"
#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// Absent when null, else the inner value.
template <class T>
class OptionalSink final : public JsonSink {
 public:
  explicit OptionalSink(std::optional<T>& out) : out_(out), slot_(value_) {}
  void scalar(const JsonValue& v) override {
    if (v.is_null()) {
      out_.reset();
      return;
    }
    start()->scalar(v);
    finish();
  }
  void string(std::string_view text) override {
    start()->string(text);
    finish();
  }
  void unsigned_number(std::uint64_t n) override {
    start()->unsigned_number(n);
    finish();
  }
  void integer(std::int64_t n) override {
    start()->integer(n);
    finish();
  }
  void floating(double d) override {
    start()->floating(d);
    finish();
  }
  void boolean(bool b) override {
    start()->boolean(b);
    finish();
  }
  void open(bool object) override { start()->open(object); }
  JsonSink* member(std::string_view key) override { return inner_->member(key); }
  JsonSink* element() override { return inner_->element(); }
  void first_element_taken(std::size_t taken, std::size_t left) override { inner_->first_element_taken(taken, left); }
  void close() override {
    inner_->close();
    finish();
  }
  bool restart() override {
    clear_fault();
    return true;
  }

 private:
  JsonSink* start() {
    value_ = T{};
    inner_ = slot_.start();
    return inner_;
  }
  void finish() {
    status_ = inner_->status();
    if (status_) out_ = std::move(value_);
  }
  std::optional<T>& out_;
  T value_{};
  JsonSinkSlot<T> slot_;
  JsonSink* inner_ = nullptr;
};

}  // namespace pavrel
