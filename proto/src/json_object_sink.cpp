#include "pavrel/proto/json_object_sink.hpp"

#include <utility>

namespace pavrel {

JsonObjectSink::JsonObjectSink(std::string not_object, MissingText missing, std::vector<Member> members)
    : not_object_(std::move(not_object)),
      missing_(missing),
      members_(std::move(members)),
      given_(members_.size(), Given::no) {}

void JsonObjectSink::scalar(const JsonValue& /*v*/) { fail(not_object_); }

void JsonObjectSink::open(bool object) {
  if (object) reading_ = true;
  else fail(not_object_);
}

JsonSink* JsonObjectSink::member(std::string_view key) {
  if (!reading_) return nullptr;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].key == key) {
      current_ = i;
      given_[i] = Given::value;
      return &gate_;
    }
  }
  return nullptr;
}

void JsonObjectSink::close() {
  if (!std::exchange(reading_, false)) return;
  for (std::size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    const bool may_be_missing = m.presence == JsonPresence::optional || m.presence == JsonPresence::may_be_missing;
    if (given_[i] == Given::no) {
      if (may_be_missing) continue;
      return fail(missing_(m.key));
    }
    if (given_[i] == Given::null) {
      if (m.presence == JsonPresence::required) return fail(missing_(m.key));
      continue;
    }
    if (!m.sink->status()) {
      status_ = m.sink->status();
      return;
    }
  }
}

JsonSink* JsonObjectSink::Gate::target() const { return owner_.members_[owner_.current_].sink; }

void JsonObjectSink::Gate::scalar(const JsonValue& v) {
  // Where null is a value of its own, the member's sink judges it.
  if (v.is_null() && owner_.members_[owner_.current_].presence != JsonPresence::may_be_missing) {
    owner_.given_[owner_.current_] = Given::null;
    return;
  }
  target()->scalar(v);
}

}  // namespace pavrel
