#include "pavrel/testing/process.hpp"

#include "pavrel/core/os/command_line.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/os/io_error.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

namespace pavrel::testing {

namespace {

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// UTF-8 as the UTF-16 that CreateProcessW takes; a path of UTF-8 holds it so.
std::wstring widen(const std::string& text) { return os::path_from_utf8(text).native(); }

}  // namespace

std::expected<ChildProcess, IoError> ChildProcess::spawn(const std::string& program,
                                                         const std::vector<std::string>& args, Output output) {
  std::wstring line;
  os::append_argument(line, widen(program));
  for (const std::string& arg : args) {
    line += L' ';
    os::append_argument(line, widen(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (output == Output::piped) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
      return std::unexpected(os::io_error(static_cast<int>(GetLastError())));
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
    return std::unexpected(os::io_error(static_cast<int>(failure)));
  }
  CloseHandle(info.hThread);
  ChildProcess child;
  child.process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  if (read_end != nullptr) child.output_ = reinterpret_cast<std::intptr_t>(read_end);
  return child;
}

std::optional<int> ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline) {
  if (exit_code_ || process_ == -1) return exit_code_;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const DWORD wait = left.count() <= 0 ? 0 : static_cast<DWORD>(left.count());
  if (WaitForSingleObject(handle_of(process_), wait) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(handle_of(process_), &code);
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

void ChildProcess::kill() {
  if (process_ != -1 && !exit_code_) TerminateProcess(handle_of(process_), 1);
}

std::size_t ChildProcess::read_output(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (output_ == -1 || !ReadFile(handle_of(output_), buffer, static_cast<DWORD>(size), &got, nullptr)) return 0;
  return got;
}

void ChildProcess::release() {
  if (output_ != -1) {
    CloseHandle(handle_of(output_));
    output_ = -1;
  }
  if (process_ == -1) return;
  if (!exit_code_) {
    TerminateProcess(handle_of(process_), 1);
    WaitForSingleObject(handle_of(process_), INFINITE);
  }
  CloseHandle(handle_of(process_));
  process_ = -1;
}

std::optional<std::size_t> live_thread_count() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  const DWORD me = GetCurrentProcessId();
  std::size_t count = 0;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == me) ++count;
    entry.dwSize = sizeof(entry);
  }
  CloseHandle(snapshot);
  return count;
}

}  // namespace pavrel::testing
