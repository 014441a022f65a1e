// A page's message through the envelope reader and the dispatcher, with
// bodies that record what they were given. A message that is read gets
// exactly one answer, which parses and carries its id and one of "ok" and
// "err"; a body runs only for its exact name and only with the arguments
// as the message holds them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/app/command_dispatcher.hpp"

namespace {

using pavrel::app::CommandAnswer;
using pavrel::app::JsonValue;
using pavrel::app::ResultJson;

void check(bool holds) {
  if (!holds) std::abort();
}

// Keeps the one body that ran, with its arguments as a JSON object.
class Recording final : public pavrel::app::CommandBodies {
 public:
  CommandAnswer status() override { return note("status", {}); }
  CommandAnswer picker_state() override { return note("picker_state", {}); }
  CommandAnswer choose_windows() override { return note("choose_windows", {}); }
  CommandAnswer show_help(std::optional<std::string> topic) override {
    JsonValue a = JsonValue::object();
    if (topic) a["topic"] = *topic;
    return note("show_help", a);
  }
  CommandAnswer account_step(std::string step, std::optional<std::string> value,
                             std::optional<bool> marketing) override {
    JsonValue a = {{"step", step}};
    if (value) a["value"] = *value;
    if (marketing) a["marketing"] = *marketing;
    return note("account_step", a);
  }
  CommandAnswer set_sharing(bool on) override { return note("set_sharing", {{"on", on}}); }
  CommandAnswer set_swap(bool on) override { return note("set_swap", {{"on", on}}); }
  CommandAnswer set_allow_web(bool on) override { return note("set_allow_web", {{"on", on}}); }
  CommandAnswer set_stay_awake(bool on) override { return note("set_stay_awake", {{"on", on}}); }
  CommandAnswer set_start_at_sign_in(bool on) override { return note("set_start_at_sign_in", {{"on", on}}); }
  CommandAnswer open_window(std::string key, std::uint32_t window) override {
    return note("open_window", {{"key", key}, {"window", window}});
  }
  CommandAnswer join_request() override { return note("join_request", {}); }
  CommandAnswer close_join() override { return note("close_join", {}); }
  CommandAnswer show_settings() override { return note("show_settings", {}); }
  CommandAnswer open_privacy() override { return note("open_privacy", {}); }
  CommandAnswer quit_app() override { return note("quit_app", {}); }

  std::mutex mutex;
  std::vector<std::pair<std::string, JsonValue>> runs;

 private:
  CommandAnswer note(std::string name, JsonValue args) {
    std::lock_guard lock(mutex);
    runs.emplace_back(std::move(name), std::move(args));
    return ResultJson(nullptr);
  }
};

// Every argument the body was given stands in the message's arguments as it
// was given; an optional one not given is missing or null there.
void check_arguments(const JsonValue& given, const JsonValue& sent, std::string_view name) {
  for (const auto& [key, value] : given.items()) {
    const auto found = sent.find(key);
    check(found != sent.end());
    if (value.is_number_unsigned()) {
      check(found->is_number_integer() && found->get<std::uint64_t>() == value.get<std::uint64_t>());
    } else {
      check(*found == value);
    }
  }
  auto absent = [&](const char* key) {
    const auto found = sent.find(key);
    return found == sent.end() || found->is_null();
  };
  if (name == "show_help" && !given.contains("topic")) check(absent("topic"));
  if (name == "account_step") {
    if (!given.contains("value")) check(absent("value"));
    if (!given.contains("marketing")) check(absent("marketing"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const std::string source = std::string(pavrel::app::kAppOrigin) + "/settings.html";
  const auto decoded = pavrel::app::decode_page_call(source, message);
  if (!decoded) return 0;

  auto bodies = std::make_shared<Recording>();
  std::vector<std::string> answers;
  std::mutex mutex;
  pavrel::app::PageAnswer sink = [&](std::string text) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(text));
  };
  {
    pavrel::app::CommandPool pool(1);
    pavrel::app::handle_page_message(source, message, bodies, pool, sink);
    pool.close();
  }

  check(answers.size() == 1);
  const JsonValue answer = JsonValue::parse(answers.front(), nullptr, false);
  check(answer.is_object() && answer.size() == 2);
  const std::uint64_t id = std::holds_alternative<pavrel::app::PageCall>(*decoded)
                               ? std::get<pavrel::app::PageCall>(*decoded).id
                               : std::get<pavrel::app::RefusedCall>(*decoded).id;
  check(answer.contains("id") && answer["id"].is_number_unsigned() && answer["id"].get<std::uint64_t>() == id);
  check(answer.contains("ok") != answer.contains("err"));
  if (answer.contains("err")) check(answer["err"].is_string());

  const auto* call = std::get_if<pavrel::app::PageCall>(&*decoded);
  check(bodies->runs.size() <= 1);
  if (!bodies->runs.empty()) {
    check(call != nullptr);
    const auto& [name, given] = bodies->runs.front();
    check(name == call->cmd);
    check(answer.contains("ok"));
    check_arguments(given, call->args, name);
  }
  return 0;
}
