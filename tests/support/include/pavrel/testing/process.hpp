#pragma once
// Starting another program and waiting for it: what the two-process tests
// need to run a peer in a process of its own; and how many threads this
// process has.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/base/io_error.hpp"

namespace pavrel::testing {

class ChildProcess {
 public:
  enum class Output {
    inherited,  // the child writes where this program writes
    piped,      // the child's standard output is read with read_line
  };

  // Starts the program with the arguments (no shell is involved: each
  // argument reaches the child unchanged). Standard error is inherited, and
  // standard output too unless it is piped.
  static std::expected<ChildProcess, IoError> spawn(const std::string& program, const std::vector<std::string>& args,
                                                    Output output = Output::inherited);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is ended.
  ~ChildProcess();

  // The exit code, or nothing when the child had not ended by the deadline.
  std::optional<int> wait_until(std::chrono::steady_clock::time_point deadline);
  void kill();

  // The next line the child wrote to its piped output, without the line
  // end; nothing once the output ended (the child closed it or exited)
  // before a whole line came. Blocks until then.
  std::optional<std::string> read_line();

 private:
  ChildProcess() = default;
  void release();
  // Some bytes of the piped output; 0 at its end or when it is not piped.
  std::size_t read_output(char* buffer, std::size_t size);
  // The child (a HANDLE on Windows, the process id on POSIX) and the reading
  // end of its piped output (a HANDLE or a file descriptor); -1 for none.
  std::intptr_t process_ = -1;
  std::intptr_t output_ = -1;
  std::optional<int> exit_code_;
  std::string pending_;  // read from the pipe past the last line handed out
};

// How many threads this process has now, for tests that check that threads
// end with their work; nothing when the system cannot tell.
std::optional<std::size_t> live_thread_count();

}  // namespace pavrel::testing
