#pragma once
// The sink of a list of values, each read in place by one sink restarted
// for every element.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "json_sink_slot.hpp"
#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// A sequence read element by element; the first faulty element ends it.
template <class T>
class ListSink final : public JsonSink {
 public:
  explicit ListSink(std::vector<T>& out) : out_(out), slot_(item_) {}
  void scalar(const JsonValue& v) override { fail_type(v, "a sequence"); }
  void open(bool object) override {
    if (object) fail_container(true, "a sequence");
    else reading_ = true;
  }
  JsonSink* element() override {
    // The element's place is not cleared first: every sink of an element
    // writes the whole value when it reads it without fault, and after a
    // fault the place is never looked at.
    if (!reading_ || !take_last()) return nullptr;
    item_sink_ = slot_.start();
    return item_sink_;
  }
  void first_element_taken(std::size_t taken, std::size_t left) override {
    if (!reading_) return;
    // Room for as many elements as the rest of the text holds at the first
    // one's size, and an eighth more for shorter ones, so that a long list
    // of records is not moved again and again as it grows. The room never
    // takes more memory than the rest of the text, nor more than a bound;
    // a list that ends far shorter gives it back.
    const std::size_t more = std::min({left / taken + left / taken / 8 + 1, left / sizeof(T), kMostRoom});
    (void)take_last(std::max(1 + more, kFirstRoom));
  }
  void close() override {
    if (!reading_ || !take_last()) return;
    if (list_.capacity() - list_.size() > list_.size() + kFirstRoom) list_.shrink_to_fit();
    out_ = std::move(list_);
  }
  bool restart() override {
    clear_fault();
    list_.clear();
    item_sink_ = nullptr;
    reading_ = false;
    return true;
  }

 private:
  // Keeps the element just read; false once one was faulty. The first one
  // kept takes room for `room` elements.
  bool take_last(std::size_t room = kFirstRoom) {
    JsonSink* const item = std::exchange(item_sink_, nullptr);
    if (item == nullptr) return status_.has_value();
    if (!item->status()) {
      status_ = item->status();
      reading_ = false;
      return false;
    }
    // Lists mostly hold several elements: the first one takes room for a
    // few, sparing the smallest steps of growing one by one.
    if (list_.capacity() == 0) list_.reserve(room);
    list_.push_back(std::move(item_));
    return true;
  }
  static constexpr std::size_t kFirstRoom = 8;
  static constexpr std::size_t kMostRoom = std::max<std::size_t>((std::size_t{64} << 10) / sizeof(T), kFirstRoom);
  std::vector<T>& out_;
  std::vector<T> list_;
  T item_{};
  JsonSinkSlot<T> slot_;
  JsonSink* item_sink_ = nullptr;  // the element being read
  bool reading_ = false;
};

}  // namespace pavrel
