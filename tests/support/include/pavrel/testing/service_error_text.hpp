#pragma once
// A service error written out whole, its variant and fields, for test cases
// that compare errors as text and for failure messages. Header only.

#include <string>

#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/core/account/service/service_records.hpp"

namespace pavrel::testing {

inline std::string describe(const ServiceError& error) {
  if (error.is<ServiceError::Unreachable>()) return "Unreachable";
  if (error.is<ServiceError::SignedOut>()) return "SignedOut";
  if (const auto* stale = error.get_if<ServiceError::Stale>()) return "Stale{" + service_base64(stale->head) + "}";
  const auto& refused = *error.get_if<ServiceError::Refused>();
  return "Refused{" + std::to_string(refused.status) + ", \"" + refused.code + "\", \"" + refused.message + "\"}";
}

}  // namespace pavrel::testing
