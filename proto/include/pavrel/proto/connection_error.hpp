#pragma once
// The one error type of everything that happens on a peer connection. Its
// message() is what the user sees, so the texts are fixed.

#include <expected>
#include <optional>
#include <string>
#include <variant>

#include "pavrel/base/io_error.hpp"

namespace pavrel {

class ConnectionError {
 public:
  struct NotOnAccount { bool operator==(const NotOnAccount&) const = default; };
  struct NotConfirmed { bool operator==(const NotConfirmed&) const = default; };
  struct TimedOut { bool operator==(const TimedOut&) const = default; };
  struct Unreachable {
    std::string address;
    bool operator==(const Unreachable&) const = default;
  };
  struct Closed { bool operator==(const Closed&) const = default; };
  struct Bye {
    std::string reason;
    bool operator==(const Bye&) const = default;
  };
  struct Malformed {
    std::string what;
    bool operator==(const Malformed&) const = default;
  };
  struct Io {
    IoError error;
    bool operator==(const Io&) const = default;
  };
  using Variant =
      std::variant<NotOnAccount, NotConfirmed, TimedOut, Unreachable, Closed, Bye, Malformed, Io>;

  // Implicit from any variant, so `return std::unexpected(ConnectionError::Closed{})` reads plainly.
  template <class V>
    requires std::is_constructible_v<Variant, V&&> && (!std::is_same_v<std::remove_cvref_t<V>, ConnectionError>)
  ConnectionError(V&& v) : value_(std::forward<V>(v)) {}  // NOLINT(google-explicit-constructor)

  // Closed and TimedOut drop the I/O error; every other kind keeps it.
  static ConnectionError from_io(IoError error);

  [[nodiscard]] std::string message() const;
  [[nodiscard]] const Variant& value() const { return value_; }
  template <class V>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<V>(value_);
  }
  template <class V>
  [[nodiscard]] const V* get_if() const {
    return std::get_if<V>(&value_);
  }
  bool operator==(const ConnectionError&) const = default;

 private:
  Variant value_;
};

template <class T>
using ConnResult = std::expected<T, ConnectionError>;

}  // namespace pavrel
