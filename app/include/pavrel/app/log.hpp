#pragma once
// The program's one log file, "pavrel.log" in the data folder: one line per
// event, the whole seconds since 1970 and the message. A log that cannot be
// opened drops every line; writing never fails towards the caller.

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"

namespace pavrel::app {

inline constexpr const char* kLogName = "pavrel.log";
inline constexpr const char* kOldLogName = "pavrel.old.log";

// "{seconds} {message}\n", with every control character of the message (a
// line feed among them) replaced by U+FFFD and invalid UTF-8 replaced too:
// names and error texts that come from other computers cannot forge a line.
std::string log_line(std::uint64_t unix_seconds, std::string_view message);

class Log {
 public:
  // Opens (creating) the file for appending; a log that writes nothing
  // when it cannot.
  static std::shared_ptr<Log> open(const std::filesystem::path& file, std::shared_ptr<const Clock> clock);
  // A log that drops every line.
  static std::shared_ptr<Log> closed(std::shared_ptr<const Clock> clock);

  void write(std::string_view message);
  [[nodiscard]] bool is_open();

  Log(std::FILE* file, std::shared_ptr<const Clock> clock);
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  ~Log();

 private:
  std::shared_ptr<const Clock> clock_;
  Guarded<std::FILE*> file_;  // null when the file could not be opened
};

// The file opened for appending, created when missing, and shared with
// other processes for reading, writing and deletion; null when it cannot be.
std::FILE* open_log_file(const std::filesystem::path& file);

}  // namespace pavrel::app
