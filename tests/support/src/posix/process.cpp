#include "pavrel/testing/process.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "pavrel/core/os/io_error.hpp"

#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>

extern char** environ;

namespace pavrel::testing {

std::expected<ChildProcess, IoError> ChildProcess::spawn(const std::string& program,
                                                         const std::vector<std::string>& args, Output output) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int pipe_ends[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == Output::piped) {
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
      const int failure = errno;
      posix_spawn_file_actions_destroy(&actions);
      return std::unexpected(os::io_error(failure));
    }
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  }
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copy; the pipe ends when the child's does.
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  if (rc != 0) {
    if (pipe_ends[0] >= 0) ::close(pipe_ends[0]);
    return std::unexpected(os::io_error(rc));
  }
  ChildProcess child;
  child.process_ = pid;
  child.output_ = pipe_ends[0];
  return child;
}

std::optional<int> ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (exit_code_ || process_ < 0) return exit_code_;
  const auto pid = static_cast<pid_t>(process_);
  // waitpid has no time-out, but a process descriptor turns readable when
  // the child ends: the wait sleeps in poll until then or the deadline.
  // (By its system call: this C library declares pidfd_open without C linkage.)
  const int watch = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (watch < 0) return std::nullopt;
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      ::close(watch);
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (done < 0 && errno != EINTR) break;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd ended{.fd = watch, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX)));
    if (ready < 0 && errno != EINTR) break;
  }
  ::close(watch);
  return std::nullopt;
}

void ChildProcess::kill() {
  if (process_ >= 0 && !exit_code_) ::kill(static_cast<pid_t>(process_), SIGKILL);
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
  if (output_ < 0) return 0;
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(output_), buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got <= 0 ? 0 : static_cast<std::size_t>(got);
  }
}

void ChildProcess::release() {
  if (output_ >= 0) {
    ::close(static_cast<int>(output_));
    output_ = -1;
  }
  if (process_ < 0) return;
  if (!exit_code_) {
    const auto pid = static_cast<pid_t>(process_);
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }
  process_ = -1;
}

std::optional<std::size_t> live_thread_count() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
       it.increment(error)) {
    ++count;
  }
  if (error || count == 0) return std::nullopt;
  return count;
}

}  // namespace pavrel::testing
