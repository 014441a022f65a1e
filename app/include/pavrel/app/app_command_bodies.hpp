#pragma once
// The page commands' bodies as the program runs them: over the one shared
// App, each a step of the account, a switch, a window or the quit.

#include <memory>

#include "pavrel/app/command_dispatcher.hpp"

namespace pavrel::app {

struct App;

// The app's own bodies over the one shared App.
std::shared_ptr<CommandBodies> make_app_command_bodies(std::shared_ptr<App> app);

}  // namespace pavrel::app
