#include "pavrel/app/app_log.hpp"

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

Log::Log(std::optional<std::ofstream> file, std::shared_ptr<const Clock> clock)
    : clock_(std::move(clock)), file_("log", std::move(file)) {}

std::shared_ptr<Log> Log::open(const std::filesystem::path& file, std::shared_ptr<const Clock> clock) {
  std::optional<std::ofstream> out;
  std::ofstream opened(file, std::ios::binary | std::ios::app);
  if (opened.is_open()) out = std::move(opened);
  return std::make_shared<Log>(std::move(out), std::move(clock));
}

std::shared_ptr<Log> Log::closed(std::shared_ptr<const Clock> clock) {
  return std::make_shared<Log>(std::nullopt, std::move(clock));
}

void Log::write(std::string_view message) {
  const std::string line = log_line(clock_->unix_seconds(), message);
  auto held = file_.lock();
  if (!held->has_value()) return;
  // A failed write is dropped: the stream is made usable for the next line.
  (*held)->write(line.data(), static_cast<std::streamsize>(line.size()));
  (*held)->flush();
  (*held)->clear();
}

bool Log::is_open() { return file_.lock()->has_value(); }

}  // namespace pavrel::app
