#pragma once
// The eighteen page commands: matched by exact name, their arguments read
// in the table's order, run at once on the delivering thread or as a task
// of the command pool, and answered exactly once. The bodies sit behind an
// interface so that the dispatcher's reading and answering are tested with
// recording bodies as well as the app's own (app_command_bodies).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pavrel/app/command_pool.hpp"
#include "pavrel/app/page_call.hpp"

namespace pavrel::app {

// A body's result (null for none) or the text the page shows.
using CommandAnswer = std::expected<ResultJson, std::string>;

class CommandBodies {
 public:
  virtual ~CommandBodies() = default;
  virtual CommandAnswer status() = 0;
  virtual CommandAnswer picker_state() = 0;
  virtual CommandAnswer choose_windows() = 0;
  virtual CommandAnswer show_help(std::optional<std::string> topic) = 0;
  virtual CommandAnswer account_step(std::string step, std::optional<std::string> value,
                                     std::optional<bool> marketing) = 0;
  virtual CommandAnswer set_sharing(bool on) = 0;
  virtual CommandAnswer set_swap(bool on) = 0;
  virtual CommandAnswer set_allow_web(bool on) = 0;
  virtual CommandAnswer set_stay_awake(bool on) = 0;
  virtual CommandAnswer set_start_at_sign_in(bool on) = 0;
  virtual CommandAnswer open_window(std::string key, std::uint32_t window) = 0;
  virtual CommandAnswer join_request() = 0;
  virtual CommandAnswer close_join() = 0;
  virtual CommandAnswer show_settings() = 0;
  virtual CommandAnswer open_privacy() = 0;
  virtual CommandAnswer quit_app() = 0;
};

class CommandArgs;

// One page command: its name, whether it runs as a task of the pool rather
// than at once, and what reads its arguments (in the table's order, the
// first bad one ending the call) and runs its body; system and has_tray
// are answered here, with no body.
struct Command {
  std::string_view name;
  bool async;
  CommandAnswer (*run)(const CommandArgs& args, CommandBodies& bodies);
};

// The eighteen, each name once: the only list of what the pages may call.
std::span<const Command> command_table();
// The row of the name, matched byte for byte; none for any other name.
const Command* find_command(std::string_view name);

// Sends one answer's text to the page; called on the delivering thread or
// on a pool thread.
using PageAnswer = std::function<void(std::string answer)>;

// "Command {} not found"
std::string command_not_found_text(std::string_view name);

// False, with nothing run or answered, when the name is none of the
// eighteen; else the call is answered, at once or by its task.
bool dispatch_command(const PageCall& call, const std::shared_ptr<CommandBodies>& bodies, CommandPool& pool,
                      const PageAnswer& answer);

// One message from a page: dropped when unreadable, refused with the
// reader's description or "Command {} not found", else dispatched.
void handle_page_message(std::string_view source, std::string_view message,
                         const std::shared_ptr<CommandBodies>& bodies, CommandPool& pool, const PageAnswer& answer);

}  // namespace pavrel::app
