#include "pavrel/core/os/process.hpp"

#include <thread>

#include "pavrel/core/os/io_error.hpp"
#include "wide_text.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <climits>

extern char** environ;
#endif

namespace pavrel::os {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

#ifdef _WIN32

namespace {


// Quotes one argument so that the child's command-line parser gives it back
// unchanged: backslashes before a quote are doubled, quotes escaped.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::expected<ChildProcess, IoError> ChildProcess::spawn(const std::string& program,
                                                         const std::vector<std::string>& args, Output output) {
  std::wstring line;
  append_quoted(line, widen(program));
  for (const std::string& arg : args) {
    line += L' ';
    append_quoted(line, widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (output == Output::piped) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
      return std::unexpected(io_error(static_cast<int>(GetLastError())));
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);  // only the writing end goes to the child
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION info{};
  const std::wstring path = widen(program);
  const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, output == Output::piped, 0,
                                      nullptr, nullptr, &startup, &info);
  const DWORD failure = GetLastError();
  // The child holds its own copy; the pipe ends when the child's does.
  if (write_end != nullptr) CloseHandle(write_end);
  if (!started) {
    if (read_end != nullptr) CloseHandle(read_end);
    return std::unexpected(io_error(static_cast<int>(failure)));
  }
  CloseHandle(info.hThread);
  ChildProcess child;
  child.process_ = info.hProcess;
  child.output_ = read_end;
  return child;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    process_ = other.process_;
    output_ = other.output_;
    exit_code_ = other.exit_code_;
    pending_ = std::move(other.pending_);
    other.process_ = nullptr;
    other.output_ = nullptr;
  }
  return *this;
}

std::optional<int> ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (exit_code_ || process_ == nullptr) return exit_code_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
  if (WaitForSingleObject(process_, wait) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

void ChildProcess::kill() {
  if (process_ != nullptr && !exit_code_) TerminateProcess(process_, 1);
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (output_ == nullptr || !ReadFile(output_, buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
  return got;
}

void ChildProcess::release() {
  if (output_ != nullptr) {
    CloseHandle(output_);
    output_ = nullptr;
  }
  if (process_ == nullptr) return;
  if (!exit_code_) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
  }
  CloseHandle(process_);
  process_ = nullptr;
}

std::string program_folder() {
  std::wstring path(32'768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const auto slash = path.find_last_of(L"\\/");
  path.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return narrow(path);
}

#else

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
      return std::unexpected(io_error(failure));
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
    return std::unexpected(io_error(rc));
  }
  ChildProcess child;
  child.pid_ = pid;
  child.output_ = pipe_ends[0];
  return child;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = other.pid_;
    output_ = other.output_;
    exit_code_ = other.exit_code_;
    pending_ = std::move(other.pending_);
    other.pid_ = -1;
    other.output_ = -1;
  }
  return *this;
}

std::optional<int> ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (exit_code_ || pid_ < 0) return exit_code_;
  // waitpid has no time-out; look again every few milliseconds.
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::kill() {
  if (pid_ >= 0 && !exit_code_) ::kill(pid_, SIGKILL);
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
  if (output_ < 0) return 0;
  for (;;) {
    const ssize_t got = ::read(output_, buffer, size);
    if (got < 0 && errno == EINTR) continue;
    return got <= 0 ? 0 : static_cast<std::size_t>(got);
  }
}

void ChildProcess::release() {
  if (output_ >= 0) {
    ::close(output_);
    output_ = -1;
  }
  if (pid_ < 0) return;
  if (!exit_code_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

std::string program_folder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  std::string out(path, static_cast<std::size_t>(length));
  out.resize(out.find_last_of('/') + 1);
  return out;
}

#endif

ChildProcess::~ChildProcess() { release(); }

std::optional<std::string> ChildProcess::read_line() {
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    char buffer[256];
    const std::size_t got = read_output(buffer, sizeof buffer);
    if (got == 0) return std::nullopt;
    pending_.append(buffer, got);
  }
}

}  // namespace pavrel::os
