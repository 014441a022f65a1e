#pragma once
// What the app shows for a link.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pavrel {

class LinkStatus {
 public:
  // Only before the first attempt has ended.
  struct Connecting {
    bool operator==(const Connecting&) const = default;
  };
  struct Connected {
    bool operator==(const Connected&) const = default;
  };
  // The host reported its screen locked.
  struct Locked {
    bool operator==(const Locked&) const = default;
  };
  // The user's sentence for the last failure, or the host's bye reason as it came.
  struct Failed {
    std::string text;
    bool operator==(const Failed&) const = default;
  };
  using Variant = std::variant<Connecting, Connected, Locked, Failed>;

  LinkStatus() = default;
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, LinkStatus>)
  LinkStatus(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const Variant& value() const { return value_; }
  template <class V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  [[nodiscard]] const V* get_if() const {
    return std::get_if<V>(&value_);
  }
  bool operator==(const LinkStatus&) const = default;

 private:
  Variant value_;
};

}  // namespace pavrel
