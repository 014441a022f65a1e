#pragma once
// The one-key object form of a choice among kinds, {"kind":{...}}: which
// key it has, as its members come.

#include <optional>
#include <string>
#include <string_view>


namespace pavrel {

// The key of a one-key object as its members come: the first key, which may
// repeat (the last value wins), until a different one shows there are
// several.
class OneKey {
 public:
  // Whether this member's value is the one to read.
  bool accept(std::string_view key) {
    if (several_) return false;
    if (!name_) name_ = std::string(key);
    if (*name_ == key) return true;
    several_ = true;
    return false;
  }
  // The key once the object closed; none when it had no key or several.
  [[nodiscard]] const std::string* name() const { return name_ && !several_ ? &*name_ : nullptr; }

 private:
  std::optional<std::string> name_;
  bool several_ = false;
};

inline constexpr std::string_view kNotOneKey = "invalid value: map, expected map with a single key";

}  // namespace pavrel
