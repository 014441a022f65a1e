#pragma once
// The running program's own process: where its program file lies.

#include <string>

namespace pavrel::os {

// The folder of the running program, from its own path; with a trailing
// separator.
std::string program_folder();

}  // namespace pavrel::os
