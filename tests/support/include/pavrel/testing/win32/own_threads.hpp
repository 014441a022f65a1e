#pragma once
// The threads of this process that the program started: every one whose
// start lies in the program's own image or in the C runtime, through which
// every std::thread starts. Threads that Wine's own libraries start for
// themselves (its RPC server, its thread pool's workers) start elsewhere
// and may outlive the work that made them; they are not counted.

#include <cstddef>

namespace pavrel::win::testing {

// Besides the calling thread.
std::size_t own_threads_besides_this_one();

}  // namespace pavrel::win::testing
