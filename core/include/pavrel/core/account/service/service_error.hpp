#pragma once
// How an account service operation fails, what the user reads for it, and
// the reading of the service's error bodies.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "pavrel/proto/account_entry.hpp"

namespace pavrel {

// The host name that the Unreachable text names: the built-in service's,
// whatever base URL is in use.
inline constexpr std::string_view kServiceHostName = "account.pavrel.app";

class ServiceError {
 public:
  // The service was not asked or gave no usable answer.
  struct Unreachable {
    bool operator==(const Unreachable&) const = default;
  };
  // The service answered 401.
  struct SignedOut {
    bool operator==(const SignedOut&) const = default;
  };
  // A change to the account log was refused because the log moved on.
  struct Stale {
    Hash32 head{};
    bool operator==(const Stale&) const = default;
  };
  // Any other refusal; code and message may be empty.
  struct Refused {
    std::uint16_t status = 0;
    std::string code;
    std::string message;
    bool operator==(const Refused&) const = default;
  };
  using Value = std::variant<Unreachable, SignedOut, Stale, Refused>;

  // Any variant is an error by itself.
  template <class T>
    requires std::is_constructible_v<Value, T&&>
  ServiceError(T&& value) : value_(std::forward<T>(value)) {}  // NOLINT(google-explicit-constructor)

  static ServiceError unreachable() { return ServiceError(Unreachable{}); }
  static ServiceError signed_out() { return ServiceError(SignedOut{}); }

  [[nodiscard]] const Value& value() const { return value_; }
  template <class T>
  [[nodiscard]] bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&value_);
  }

  // The sentence the app shows for this error.
  [[nodiscard]] std::string text() const;

  bool operator==(const ServiceError&) const = default;

 private:
  Value value_;
};

// The error of a reply whose status is neither success, 401 nor 500 and
// above, from the service's error body.
ServiceError service_error_from_reply(std::uint16_t status, std::string_view body);

}  // namespace pavrel
