#pragma once
// Starting another program and waiting for it: what the two-process tests
// need to run a peer in a process of its own.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/proto/connection_error.hpp"

namespace pavrel::os {

class ChildProcess {
 public:
  // Starts the program with the arguments (no shell is involved: each
  // argument reaches the child unchanged). Standard output and error are
  // inherited.
  static std::expected<ChildProcess, IoError> spawn(const std::string& program, const std::vector<std::string>& args);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // A child still running is ended.
  ~ChildProcess();

  // The exit code, or nothing when the child had not ended by the deadline.
  std::optional<int> wait_until(std::chrono::steady_clock::time_point deadline);
  void kill();

 private:
  ChildProcess() = default;
  void release();
#ifdef _WIN32
  void* process_ = nullptr;  // HANDLE
#else
  int pid_ = -1;
#endif
  std::optional<int> exit_code_;
};

// The folder of the running program, from its own path; with a trailing
// separator.
std::string program_folder();

// How many threads this process has now, for tests that check that threads
// end with their work; nothing when the system cannot tell.
std::optional<std::size_t> live_thread_count();

}  // namespace pavrel::os
