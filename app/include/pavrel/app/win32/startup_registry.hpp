#pragma once
// Start at sign-in in the user's registry: the Run value "Pavrel" that makes
// Windows start the program with "--background", and the switch-off mark
// Windows keeps under StartupApproved, which is only read and deleted. The
// key paths are given so that tests work on keys of their own.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "pavrel/app/app_parts.hpp"
#include "pavrel/app/startup_value.hpp"

namespace pavrel::app {

// Under HKEY_CURRENT_USER.
struct StartupKeys {
  std::u16string run{kRunKey};
  std::u16string approved{kStartupApprovedKey};
};

class WindowsStartupRegistry final : public StartupRegistry {
 public:
  explicit WindowsStartupRegistry(StartupKeys keys = {}) : keys_(std::move(keys)) {}

  bool run_value_exists() override;
  bool start_at_sign_in_enabled() override;
  std::expected<void, std::string> enable(const std::filesystem::path& executable) override;
  std::expected<void, std::string> disable() override;

  // Deletes the value "Pavrel" in the key; a value or key already missing is
  // no failure. The Windows error code otherwise.
  static std::expected<void, int> delete_registry_value(std::u16string_view key);

 private:
  StartupKeys keys_;
};

// A Windows error code worded as an I/O error: the system's sentence, with
// its full stop, then " (os error N)".
std::string registry_error_text(int code);

// The running program's full path as the system gives it (UTF-16, never
// through another encoding); a path longer than the longest the system
// allows is an error rather than a cut one.
std::expected<std::filesystem::path, std::string> running_program_path();

}  // namespace pavrel::app
