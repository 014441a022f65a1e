#include "pavrel/app/log.hpp"

#include <utility>

#include "pavrel/base/utf8.hpp"

namespace pavrel::app {

std::string log_line(std::uint64_t unix_seconds, std::string_view message) {
  std::string line = std::to_string(unix_seconds);
  line += ' ';
  for (const char32_t c : utf8_to_code_points(utf8_lossy(message))) {
    const bool control = c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || c == 0x2028 || c == 0x2029;
    append_utf8(line, control ? U'\uFFFD' : c);
  }
  line += '\n';
  return line;
}

Log::Log(std::FILE* file, std::shared_ptr<const Clock> clock) : clock_(std::move(clock)), file_("log", file) {}

Log::~Log() {
  if (std::FILE* file = *file_.lock()) std::fclose(file);
}

std::shared_ptr<Log> Log::open(const std::filesystem::path& file, std::shared_ptr<const Clock> clock) {
  return std::make_shared<Log>(open_log_file(file), std::move(clock));
}

std::shared_ptr<Log> Log::closed(std::shared_ptr<const Clock> clock) {
  return std::make_shared<Log>(nullptr, std::move(clock));
}

void Log::write(std::string_view message) {
  const std::string line = log_line(clock_->unix_seconds(), message);
  auto held = file_.lock();
  if (*held == nullptr) return;
  // A failed write is dropped; the next line tries again.
  std::fwrite(line.data(), 1, line.size(), *held);
  std::fflush(*held);
  std::clearerr(*held);
}

bool Log::is_open() { return *file_.lock() != nullptr; }

}  // namespace pavrel::app
