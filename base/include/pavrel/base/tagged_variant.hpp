#pragma once
// One value out of a fixed set of kinds, each a record of its own. A type
// declares its kinds and their std::variant in a struct, then derives from
// TaggedVariant<thatStruct>: its kinds stay reachable by its own name
// (ControlMessage::Hello), any kind converts to it implicitly, and `is`,
// `get_if` and `value` read it.
//
//   struct ShapeKinds {
//     struct Circle { double r; };
//     struct Square { double side; };
//     using Variant = std::variant<Circle, Square>;
//   };
//   struct Shape : TaggedVariant<ShapeKinds> { using TaggedVariant::TaggedVariant; };

#include <concepts>
#include <type_traits>
#include <utility>
#include <variant>

namespace pavrel {

// Whether K is exactly one of the variant V's alternatives.
template <class K, class V>
inline constexpr bool kIsAlternative = false;
template <class K, class... A>
inline constexpr bool kIsAlternative<K, std::variant<A...>> = (std::is_same_v<K, A> || ...);

template <class Kinds>
class TaggedVariant : public Kinds {
 public:
  TaggedVariant()
    requires std::is_default_constructible_v<typename Kinds::Variant>
  = default;

  // Implicit from any kind, so `return ConnectionError::Closed{}` reads plainly.
  template <class V>
    requires std::is_constructible_v<typename Kinds::Variant, V&&> &&
             (!std::is_base_of_v<TaggedVariant, std::remove_cvref_t<V>>)
  TaggedVariant(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  [[nodiscard]] const typename Kinds::Variant& value() const { return value_; }
  [[nodiscard]] typename Kinds::Variant& value() { return value_; }

  template <class V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  [[nodiscard]] const V* get_if() const {
    return std::get_if<V>(&value_);
  }
  template <class V>
  [[nodiscard]] V* get_if() {
    return std::get_if<V>(&value_);
  }

  friend bool operator==(const TaggedVariant& a, const TaggedVariant& b)
    requires std::equality_comparable<typename Kinds::Variant>
  {
    return a.value_ == b.value_;
  }

 private:
  typename Kinds::Variant value_;
};

}  // namespace pavrel
