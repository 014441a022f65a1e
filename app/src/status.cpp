#include "pavrel/app/status.hpp"

#include <array>
#include <string>
#include <utility>

#include "pavrel/app/app.hpp"
#include "pavrel/core/account/flow/join_exchange.hpp"
#include "pavrel/core/account/flow/time_ago_text.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel::app {
namespace {

constexpr const char* kLead = "Sign in to see your other computers and share this one.";
constexpr const char* kPrivacy =
    "Your windows, sound and input are encrypted between your computers, and we can't read them. "
    "They go straight from one to the other, or through our relay when you open a window in a web browser. "
    "We keep your e-mail address, the list of your computers, and where each can be reached while it is "
    "running.";
constexpr const char* kMarketing = "Email me news about Pavrel.";
constexpr const char* kWaitingLine = "Open Pavrel on one of your other computers to allow this one.";
constexpr const char* kOnAccountReset = "Someone asked to reset your computers. If this wasn't you, cancel it.";

}  // namespace

std::string date_text(std::uint64_t seconds) {
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Days from 1 March of year 0 so that leap days fall at the end of a
  // year; whole unsigned arithmetic, which cannot overflow for any input.
  const std::uint64_t z = seconds / 86'400 + 719'468;
  const std::uint64_t era = z / 146'097;
  const std::uint64_t doe = z - era * 146'097;
  const std::uint64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const std::uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::uint64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return std::to_string(day) + " " + kMonths[month - 1] + " " + std::to_string(year);
}

std::string platform_word(const std::string& platform) {
  if (platform == "windows") return "Windows";
  if (platform == "macOS") return "Mac";
  if (platform == "linux") return "Linux";
  return platform;
}

std::string computer_line(const ListedComputer& computer, std::uint64_t now) {
  std::string seen = computer.last_seen ? "last seen " + time_ago_text(*computer.last_seen, now) : "not seen yet";
  return computer.member.name + " (" + platform_word(computer.member.platform) + ")" +
         (computer.this_one ? ", this computer" : "") + ", added " + date_text(computer.added) + ", " + seen;
}

std::optional<std::string> service_problem_text(const std::optional<ServiceError>& error) {
  if (!error) return std::nullopt;
  return error->text();
}

AccountView account_view(const AccountStage& stage, const std::vector<ListedComputer>& computers,
                         const std::optional<PendingReset>& reset, std::uint64_t now) {
  if (const auto* out = stage.get_if<AccountStage::SignedOut>()) {
    return AccountView::SignedOut{out->note, kLead, kPrivacy, kMarketing};
  }
  if (const auto* sent = stage.get_if<AccountStage::CodeSent>()) {
    return AccountView::CodeSent{sent->email, code_sent_line(sent->email)};
  }
  if (const auto* waiting = stage.get_if<AccountStage::Waiting>()) {
    const auto lines = answer_lines(waiting->answers);
    AccountView::Waiting view{kWaitingLine, {}, std::nullopt};
    for (std::size_t i = 0; i < waiting->answers.size(); ++i) {
      const auto& answer = waiting->answers[i];
      view.answers.push_back(
          {key_text(answer.responder.sign), i < lines.size() ? lines[i] : std::string(), answer.code.has_value()});
    }
    if (reset) {
      view.reset = "Your computers start again from this one on " + date_text(reset->due) +
                   ", unless one already on the account cancels.";
    }
    return view;
  }
  AccountView::OnAccount view;
  for (const auto& computer : computers) {
    view.computers.push_back(
        {key_text(computer.member.sign), computer.member.name, computer_line(computer, now), computer.this_one});
  }
  if (reset) view.reset = kOnAccountReset;
  return view;
}

ResultJson account_view_json(const AccountView& view) {
  ResultJson json = ResultJson::object();
  if (const auto* out = view.get_if<AccountView::SignedOut>()) {
    json["stage"] = "signed-out";
    json["note"] = text_or_null(out->note);
    json["lead"] = out->lead;
    json["privacy"] = out->privacy;
    json["marketing"] = out->marketing;
  } else if (const auto* sent = view.get_if<AccountView::CodeSent>()) {
    json["stage"] = "code-sent";
    json["email"] = sent->email;
    json["line"] = sent->line;
  } else if (const auto* waiting = view.get_if<AccountView::Waiting>()) {
    json["stage"] = "waiting";
    json["line"] = waiting->line;
    ResultJson answers = ResultJson::array();
    for (const auto& answer : waiting->answers) {
      ResultJson one = ResultJson::object();
      one["sign"] = answer.sign;
      one["line"] = answer.line;
      one["can_confirm"] = answer.can_confirm;
      answers.push_back(std::move(one));
    }
    json["answers"] = std::move(answers);
    json["reset"] = text_or_null(waiting->reset);
  } else {
    const auto& on = std::get<AccountView::OnAccount>(view.value());
    json["stage"] = "on-account";
    ResultJson computers = ResultJson::array();
    for (const auto& computer : on.computers) {
      ResultJson one = ResultJson::object();
      one["sign"] = computer.sign;
      one["name"] = computer.name;
      one["text"] = computer.text;
      one["this_one"] = computer.this_one;
      computers.push_back(std::move(one));
    }
    json["computers"] = std::move(computers);
    json["reset"] = text_or_null(on.reset);
  }
  return json;
}

ResultJson Status::json() const {
  ResultJson json = ResultJson::object();
  json["chooses_windows"] = chooses_windows;
  json["shared"] = shared;
  json["sharing"] = sharing;
  json["wants_sharing"] = wants_sharing;
  json["reachable"] = text_or_null(reachable);
  json["problem"] = text_or_null(problem);
  json["viewers"] = viewers;
  json["signed_in"] = signed_in;
  json["account"] = account ? account_view_json(*account) : ResultJson(nullptr);
  json["account_problem"] = text_or_null(account_problem);
  json["swap"] = swap;
  json["start_at_sign_in"] = start_at_sign_in;
  json["allow_web"] = allow_web;
  json["stay_awake"] = stay_awake;
  json["shares"] = shares;
  return json;
}

std::string Status::to_json() const {
  return json().dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

Status status_snapshot(App& app) {
  Status status;
  {
    auto held = app.host_status->lock();
    status.sharing = host_state_text(held->state);
    if (const auto* on = held->state.get_if<HostState::On>()) {
      status.reachable = on->address + ", port " + std::to_string(on->port);
    }
    if (const auto* failed = held->state.get_if<HostState::Failed>()) status.problem = failed->message;
    status.viewers = held->viewers;
  }
  status.viewers = viewer_names(std::move(status.viewers));
  {
    auto held = app.settings.lock();
    status.wants_sharing = held->sharing;
    status.swap = held->swap_command_and_control;
    status.allow_web = held->allow_web;
    status.stay_awake = held->stay_awake;
  }
  if (app.flow) {
    const std::vector<ListedComputer> listed = app.listed.with([](auto& list) { return list; });
    const AccountStage stage = app.flow->stage();
    const std::optional<PendingReset> reset = app.flow->pending_reset();
    status.account = account_view(stage, listed, reset, app.clock->unix_seconds());
    status.account_problem = app.problem.with([](auto& kept) { return service_problem_text(kept); });
  } else {
    status.account_problem = kNoKeyProblem;
  }
  status.signed_in = app.account() != nullptr;
  status.start_at_sign_in = app.registry->start_at_sign_in_enabled();
  return status;
}

}  // namespace pavrel::app
