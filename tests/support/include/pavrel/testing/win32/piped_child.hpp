#pragma once
// A program in a process of its own that the test talks to by lines: what
// the test writes reaches the child's standard input, and each line the
// child writes to its standard output is read by a thread of this object
// (joined when it ends) and waits here until the test takes it. Standard
// error is inherited.

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "pavrel/base/queue.hpp"

namespace pavrel::win::testing {

class PipedChild {
 public:
  // Nothing when the program could not be started.
  static std::optional<PipedChild> start(const std::wstring& program, const std::vector<std::wstring>& args);
  PipedChild(PipedChild&& other) noexcept;
  PipedChild& operator=(PipedChild&&) = delete;
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;
  // A child still running is ended; the reader is joined.
  ~PipedChild();

  bool send(const std::string& line);
  // The next line, without its end; nothing when none came in time or the
  // output ended.
  std::optional<std::string> next_line(std::chrono::milliseconds within);
  // The exit code, or nothing when the child had not ended in time.
  std::optional<int> wait_exit(std::chrono::milliseconds within);

 private:
  PipedChild(HANDLE process, HANDLE input, HANDLE output,
             std::pair<Sender<std::string>, Receiver<std::string>> channel);

  HANDLE process_ = nullptr;
  HANDLE input_ = nullptr;
  Receiver<std::string> lines_;
  std::thread reader_;
};

}  // namespace pavrel::win::testing
