#pragma once
// What the Settings page polls every second: the sharing status, the
// account's stage as the texts and lists the page shows, and the user's
// choices. Built afresh on every call and kept nowhere; every text the user
// reads about the account is made here, the page adds only fixed prefixes.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "pavrel/app/page_call.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/flow/listed_computer.hpp"
#include "pavrel/core/account/service/service_error.hpp"

namespace pavrel::app {

// One computer answering this computer's request to join.
struct AnswerView {
  std::string sign;  // key_text of its signing key
  std::string line;
  bool can_confirm = false;
  bool operator==(const AnswerView&) const = default;
};

// One computer of the account.
struct ComputerView {
  std::string sign;  // key_text of its signing key
  std::string name;
  std::string text;
  bool this_one = false;
  bool operator==(const ComputerView&) const = default;
};

struct AccountViewKinds {
  struct SignedOut {
    std::optional<std::string> note;
    std::string lead;
    std::string privacy;
    std::string marketing;
    bool operator==(const SignedOut&) const = default;
  };
  struct CodeSent {
    std::string email;
    std::string line;
    bool operator==(const CodeSent&) const = default;
  };
  struct Waiting {
    std::string line;
    std::vector<AnswerView> answers;
    std::optional<std::string> reset;
    bool operator==(const Waiting&) const = default;
  };
  struct OnAccount {
    std::vector<ComputerView> computers;
    std::optional<std::string> reset;
    bool operator==(const OnAccount&) const = default;
  };
  using Variant = std::variant<SignedOut, CodeSent, Waiting, OnAccount>;
};
struct AccountView : TaggedVariant<AccountViewKinds> {
  using TaggedVariant::TaggedVariant;
};

inline constexpr const char* kNoKeyProblem =
    "Pavrel can't read this computer's key, so it can't connect. Quit Pavrel and open it again.";

struct Status {
  bool chooses_windows = false;
  std::string shared;
  std::string sharing;
  bool wants_sharing = false;
  std::optional<std::string> reachable;
  std::optional<std::string> problem;
  std::vector<std::string> viewers;
  bool signed_in = false;
  std::optional<AccountView> account;
  std::optional<std::string> account_problem;
  bool swap = false;
  bool start_at_sign_in = false;
  bool allow_web = false;
  bool stay_awake = false;
  bool shares = true;

  // The fifteen keys in order, `stage` first inside `account`.
  [[nodiscard]] ResultJson json() const;
  // Compact text; invalid UTF-8 from elsewhere is replaced, so it cannot fail.
  [[nodiscard]] std::string to_json() const;
};

// The texts and lists of the flow's stage; `now` in seconds since 1970.
AccountView account_view(const AccountStage& stage, const std::vector<ListedComputer>& computers,
                         const std::optional<PendingReset>& reset, std::uint64_t now);
ResultJson account_view_json(const AccountView& view);

// "Office PC (Windows), this computer, added 4 Mar 2025, last seen 5 minutes ago"
std::string computer_line(const ListedComputer& computer, std::uint64_t now);
// "windows" → "Windows", "macOS" → "Mac", "linux" → "Linux", others kept.
std::string platform_word(const std::string& platform);

std::optional<std::string> service_problem_text(const std::optional<ServiceError>& error);

// A UTC calendar date: "29 Feb 2000".
std::string date_text(std::uint64_t seconds);

struct App;

// One lock at a time, never two together.
Status status_snapshot(App& app);

}  // namespace pavrel::app
