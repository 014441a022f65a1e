#include "pavrel/app/command_dispatcher.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "pavrel/app/command_args.hpp"

namespace pavrel::app {
namespace {

// A task that ends without an answer (a body that threw) still answers.
constexpr const char* kCommandFailed = "Pavrel couldn't do that.";

template <CommandAnswer (CommandBodies::*body)()>
CommandAnswer plain(const CommandArgs&, CommandBodies& bodies) {
  return (bodies.*body)();
}

template <CommandAnswer (CommandBodies::*body)(bool)>
CommandAnswer with_on(const CommandArgs& args, CommandBodies& bodies) {
  auto on = args.boolean("on");
  if (!on) return std::unexpected(on.error());
  return (bodies.*body)(*on);
}

CommandAnswer run_show_help(const CommandArgs& args, CommandBodies& bodies) {
  auto topic = args.optional_text("topic");
  if (!topic) return std::unexpected(topic.error());
  return bodies.show_help(std::move(*topic));
}

CommandAnswer run_account_step_command(const CommandArgs& args, CommandBodies& bodies) {
  auto step = args.text("step");
  if (!step) return std::unexpected(step.error());
  auto value = args.optional_text("value");
  if (!value) return std::unexpected(value.error());
  auto marketing = args.optional_boolean("marketing");
  if (!marketing) return std::unexpected(marketing.error());
  return bodies.account_step(std::move(*step), std::move(*value), *marketing);
}

CommandAnswer answer_system(const CommandArgs&, CommandBodies&) { return ResultJson("windows"); }

CommandAnswer answer_has_tray(const CommandArgs&, CommandBodies&) { return ResultJson(true); }

CommandAnswer run_open_window(const CommandArgs& args, CommandBodies& bodies) {
  auto key = args.text("key");
  if (!key) return std::unexpected(key.error());
  auto window = args.u32("window");
  if (!window) return std::unexpected(window.error());
  return bodies.open_window(std::move(*key), *window);
}

// Each name with its own body: a name is either here, with what it runs,
// or not a command at all; nothing falls through to another's body.
constexpr std::array<Command, 18> kCommands = {{
    {"status", true, plain<&CommandBodies::status>},
    {"picker_state", true, plain<&CommandBodies::picker_state>},
    {"choose_windows", true, plain<&CommandBodies::choose_windows>},
    {"show_help", true, run_show_help},
    {"account_step", true, run_account_step_command},
    {"system", false, answer_system},
    {"has_tray", false, answer_has_tray},
    {"set_sharing", false, with_on<&CommandBodies::set_sharing>},
    {"set_swap", false, with_on<&CommandBodies::set_swap>},
    {"set_allow_web", false, with_on<&CommandBodies::set_allow_web>},
    {"set_stay_awake", false, with_on<&CommandBodies::set_stay_awake>},
    {"set_start_at_sign_in", false, with_on<&CommandBodies::set_start_at_sign_in>},
    {"open_window", false, run_open_window},
    {"join_request", false, plain<&CommandBodies::join_request>},
    {"close_join", false, plain<&CommandBodies::close_join>},
    {"show_settings", false, plain<&CommandBodies::show_settings>},
    {"open_privacy", false, plain<&CommandBodies::open_privacy>},
    {"quit_app", false, plain<&CommandBodies::quit_app>},
}};

std::string answer_text(std::uint64_t id, const CommandAnswer& answer) {
  if (answer) return page_answer_ok(id, *answer);
  return page_answer_err(id, answer.error());
}

CommandAnswer run_guarded(const Command& command, const JsonValue& json, CommandBodies& bodies) {
  try {
    return command.run(CommandArgs(command.name, json), bodies);
  } catch (...) {
    return std::unexpected(std::string(kCommandFailed));
  }
}

}  // namespace

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  const auto found = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.name == name; });
  return found == kCommands.end() ? nullptr : &*found;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool dispatch_command(const PageCall& call, const std::shared_ptr<CommandBodies>& bodies, CommandPool& pool,
                      const PageAnswer& answer) {
  const Command* command = find_command(call.cmd);
  if (command == nullptr) return false;
  if (!command->async) {
    answer(answer_text(call.id, run_guarded(*command, call.args, *bodies)));
    return true;
  }
  auto task = [call, command, bodies, answer] {
    answer(answer_text(call.id, run_guarded(*command, call.args, *bodies)));
  };
  if (!pool.submit(std::move(task))) answer(page_answer_err(call.id, kCommandFailed));
  return true;
}

void handle_page_message(std::string_view source, std::string_view message,
                         const std::shared_ptr<CommandBodies>& bodies, CommandPool& pool, const PageAnswer& answer) {
  auto decoded = decode_page_call(source, message);
  if (!decoded) return;
  if (const auto* refused = std::get_if<RefusedCall>(&*decoded)) {
    answer(page_answer_err(refused->id, refused->error));
    return;
  }
  const auto& call = std::get<PageCall>(*decoded);
  if (!dispatch_command(call, bodies, pool, answer)) answer(page_answer_err(call.id, command_not_found_text(call.cmd)));
}

}  // namespace pavrel::app
