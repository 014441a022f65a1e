#pragma once
// The sink of an object whose members a reader written by hand declares,
// each read by a sink of its own and given as its presence says; the
// readers of the account service's replies are built of it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/proto/json_sink.hpp"

namespace pavrel {

// How a member of an object may be given.
enum class JsonPresence {
  required,        // present and not null
  nullable,        // present; null stands for none
  optional,        // missing or null stand for none
  may_be_missing,  // missing stands for none; a null is read like any value
};

// An object whose members the caller declares, each read by a sink of the
// caller's straight into its place; members it does not declare are
// skipped. Where a member stands for none its sink is given nothing. When
// the object ends its members are judged in the order declared: the first
// one missing (for its presence) or faulty is the fault. Anything but an
// object is the fault `not_object`; a missing member is `missing(key)`.
class JsonObjectSink final : public JsonSink {
 public:
  struct Member {
    std::string_view key;
    JsonSink* sink;
    JsonPresence presence = JsonPresence::required;
  };
  using MissingText = std::string (*)(std::string_view key);

  JsonObjectSink(std::string not_object, MissingText missing, std::vector<Member> members);
  JsonObjectSink(const JsonObjectSink&) = delete;
  JsonObjectSink& operator=(const JsonObjectSink&) = delete;

  void scalar(const JsonValue& v) override;
  void open(bool object) override;
  JsonSink* member(std::string_view key) override;
  void close() override;

 private:
  enum class Given : std::uint8_t { no, null, value };
  // Stands before the sink of the member being read: a null stops here.
  class Gate final : public JsonSink {
   public:
    explicit Gate(JsonObjectSink& owner) : owner_(owner) {}
    void scalar(const JsonValue& v) override;
    void string(std::string_view text) override { target()->string(text); }
    void unsigned_number(std::uint64_t n) override { target()->unsigned_number(n); }
    void integer(std::int64_t n) override { target()->integer(n); }
    void floating(double d) override { target()->floating(d); }
    void boolean(bool b) override { target()->boolean(b); }
    void open(bool object) override { target()->open(object); }
    JsonSink* member(std::string_view key) override { return target()->member(key); }
    JsonSink* element() override { return target()->element(); }
    void close() override { target()->close(); }

   private:
    JsonSink* target() const;
    JsonObjectSink& owner_;
  };

  std::string not_object_;
  MissingText missing_;
  std::vector<Member> members_;
  std::vector<Given> given_;
  std::size_t current_ = 0;  // the member being read
  bool reading_ = false;
  Gate gate_{*this};
};

}  // namespace pavrel
