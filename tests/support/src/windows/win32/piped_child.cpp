#include "pavrel/testing/win32/piped_child.hpp"

#include <utility>

#include "pavrel/core/os/command_line.hpp"

namespace pavrel::win::testing {
namespace {

void read_lines(HANDLE output, Sender<std::string> lines) {
  std::string pending;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(output, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    pending.append(buffer, got);
    for (std::size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending.erase(0, end + 1);
      lines.send(std::move(line));
    }
  }
  CloseHandle(output);
}

}  // namespace

std::optional<PipedChild> PipedChild::start(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring line;
  os::append_argument(line, program);
  for (const std::wstring& arg : args) {
    line += L' ';
    os::append_argument(line, arg);
  }
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE child_in = nullptr;
  HANDLE to_child = nullptr;
  HANDLE from_child = nullptr;
  HANDLE child_out = nullptr;
  if (!CreatePipe(&child_in, &to_child, &inheritable, 0)) return std::nullopt;
  if (!CreatePipe(&from_child, &child_out, &inheritable, 0)) {
    CloseHandle(child_in);
    CloseHandle(to_child);
    return std::nullopt;
  }
  // Only the child's ends go to the child.
  SetHandleInformation(to_child, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(from_child, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_in;
  startup.hStdOutput = child_out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  const BOOL started =
      CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info);
  // The child holds its own copies: the pipes end when the child's ends do.
  CloseHandle(child_in);
  CloseHandle(child_out);
  if (!started) {
    CloseHandle(to_child);
    CloseHandle(from_child);
    return std::nullopt;
  }
  CloseHandle(info.hThread);
  return PipedChild(info.hProcess, to_child, from_child, make_channel<std::string>());
}

PipedChild::PipedChild(HANDLE process, HANDLE input, HANDLE output,
                       std::pair<Sender<std::string>, Receiver<std::string>> channel)
    : process_(process),
      input_(input),
      lines_(std::move(channel.second)),
      reader_(read_lines, output, std::move(channel.first)) {}

PipedChild::PipedChild(PipedChild&& other) noexcept
    : process_(std::exchange(other.process_, nullptr)),
      input_(std::exchange(other.input_, nullptr)),
      lines_(std::move(other.lines_)),
      reader_(std::move(other.reader_)) {}

PipedChild::~PipedChild() {
  if (input_ != nullptr) CloseHandle(input_);
  if (process_ != nullptr) {
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
    CloseHandle(process_);
  }
  // The child's end of its output is closed with the child: the reader ends.
  if (reader_.joinable()) reader_.join();
}

bool PipedChild::send(const std::string& line) {
  const std::string bytes = line + "\n";
  DWORD written = 0;
  return WriteFile(input_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::optional<std::string> PipedChild::next_line(std::chrono::milliseconds within) {
  auto line = lines_.recv_until(std::chrono::steady_clock::now() + within);
  if (!line) return std::nullopt;
  return std::move(*line);
}

std::optional<int> PipedChild::wait_exit(std::chrono::milliseconds within) {
  if (WaitForSingleObject(process_, static_cast<DWORD>(within.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return static_cast<int>(code);
}

}  // namespace pavrel::win::testing
