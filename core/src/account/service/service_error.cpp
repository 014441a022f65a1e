#include "pavrel/core/account/service/service_error.hpp"

#include <array>
#include <utility>

#include "pavrel/core/account/service/service_records.hpp"

namespace pavrel {
namespace {

struct FixedCodeText {
  std::string_view code;
  std::string_view message;
};

// Codes whose message the program words itself, whatever the service said.
constexpr std::array<FixedCodeText, 3> kFixedCodeTexts{{
    {"TOO_MANY_ATTEMPTS", "That code was tried too many times. Ask for a new one."},
    {"OTP_EXPIRED", "That code has run out. Ask for a new one."},
    {"INVALID_OTP", "That code didn't work. Check it, or ask for a new one."},
}};

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string ServiceError::text() const {
  return std::visit(Overloaded{
                        [](const Unreachable&) {
                          return "Pavrel can't reach " + std::string(kServiceHostName) +
                                 ". Computers you've already set up still work.";
                        },
                        [](const SignedOut&) { return std::string("This computer is signed out of the account."); },
                        [](const Stale&) { return std::string("The account's computers changed in the meantime."); },
                        [](const Refused& r) {
                          if (!r.message.empty()) return r.message;
                          return "The account service refused that (" + std::to_string(r.status) + ").";
                        },
                    },
                    value_);
}

ServiceError service_error_from_reply(std::uint16_t status, std::string_view body) {
  auto problem = read_problem(body);
  if (!problem) return ServiceError(ServiceError::Refused{status, {}, {}});
  std::string code = problem->code ? *problem->code : problem->error ? *problem->error : std::string();
  if (status == 409 && problem->head && code == "stale") return ServiceError(ServiceError::Stale{*problem->head});
  std::string message = std::move(problem->message);
  for (const auto& fixed : kFixedCodeTexts) {
    if (code == fixed.code) message = fixed.message;
  }
  return ServiceError(ServiceError::Refused{status, std::move(code), std::move(message)});
}

}  // namespace pavrel
