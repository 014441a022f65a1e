#pragma once
// A part the program must be given. It has no empty state: a parts record
// that leaves one out does not build, so a part forgotten in the program's
// composition is a build error rather than a default that quietly does
// nothing. A test that has no use for a part gives a double that does
// nothing, by name.

#include <concepts>
#include <type_traits>
#include <utility>

namespace pavrel::app {

template <class T>
class Required {
 public:
  template <class U>
    requires(!std::same_as<std::remove_cvref_t<U>, Required> && std::constructible_from<T, U &&>)
  Required(U&& value) : value_(std::forward<U>(value)) {}  // NOLINT: implicit, as the part it holds

  [[nodiscard]] const T& get() const { return value_; }
  const T& operator*() const { return value_; }
  // For a held pointer: reaches what it points at.
  const T& operator->() const { return value_; }
  // For a held function: calls it.
  template <class... Args>
  decltype(auto) operator()(Args&&... args) const {
    return value_(std::forward<Args>(args)...);
  }

 private:
  T value_;
};

}  // namespace pavrel::app
