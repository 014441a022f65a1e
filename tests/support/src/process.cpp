#include "pavrel/testing/process.hpp"

#include <utility>

namespace pavrel::testing {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    process_ = std::exchange(other.process_, -1);
    output_ = std::exchange(other.output_, -1);
    exit_code_ = other.exit_code_;
    pending_ = std::move(other.pending_);
  }
  return *this;
}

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

}  // namespace pavrel::testing
