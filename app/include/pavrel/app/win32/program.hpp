#pragma once
// The program's composition: every part pavrel.exe uses, built from the
// real Windows parts, the App prepared, the main loop with its tray, its
// windows and the setup hook, run until the quit. wWinMain keeps around it
// only what a process needs (the apartment, the single instance, the exit
// code). The Windows tests run it the same way, with only the outside
// addresses pointed at their own: the data folder through LOCALAPPDATA, the
// account service through PAVREL_SERVICE_URL.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pavrel/app/app.hpp"
#include "pavrel/app/app_parts.hpp"

namespace pavrel::app::win32 {

// Told on the main thread once the setup hook has run. The program needs
// nothing here; a test looks at the running App and quits it.
using ProgramStarted = std::function<void(const std::shared_ptr<App>& app)>;

// Runs the program with its command line until the quit, then lets go of
// the App, whose last holder joins its threads; gives the exit code. The
// real Windows parts: run_composed over windows_start_parts and
// windows_sharing_parts with the system's DNS-SD calls.
int run_program(const std::vector<std::string>& arguments, const ProgramStarted& started = {});

// The same program over the parts given: a test that runs two computers on
// one machine changes what one machine cannot be twice (the computer's name,
// its addresses, a capture and an encoder Wine lacks) and nothing else.
int run_composed(const std::vector<std::string>& arguments, const StartParts& start, SharingParts sharing,
                 const ProgramStarted& started = {});

}  // namespace pavrel::app::win32
