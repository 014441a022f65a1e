#pragma once
// Keeping the computer and its display awake while something needs it (a
// shared window's capture, the app's stay-awake setting), and whether the
// computer runs on mains power. The Windows calls sit behind `PowerCalls`,
// so that what is set, cleared and closed can be followed in tests.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace pavrel::win {

enum class PowerRequestType {
  display_required,
  system_required,
};

class PowerCalls {
 public:
  using Handle = std::uintptr_t;
  virtual ~PowerCalls() = default;
  // A power request carrying the reason; the system's message on failure.
  virtual std::expected<Handle, std::string> create_request(std::string_view reason) = 0;
  virtual std::expected<void, std::string> set_request(Handle handle, PowerRequestType type) = 0;
  // Failures of clearing and closing are of no use to anyone.
  virtual void clear_request(Handle handle, PowerRequestType type) = 0;
  virtual void close(Handle handle) = 0;
  // A pointer move by nothing, which counts as the user being present.
  virtual void nudge_pointer() = 0;
  // The power status's AC line value (0 battery, 1 mains, 255 unknown);
  // none when it cannot be read.
  virtual std::optional<std::uint8_t> ac_line_status() = 0;
};

// Windows' own calls (built on Windows only).
PowerCalls& system_power_calls();

// One holder's request to keep the display (and, where allowed, the system)
// awake; in force until released or dropped. Never copied.
class PowerRequest {
 public:
  PowerRequest(PowerCalls& calls, PowerCalls::Handle handle, bool system_required);
  PowerRequest(PowerRequest&& other) noexcept;
  PowerRequest& operator=(PowerRequest&& other) noexcept;
  PowerRequest(const PowerRequest&) = delete;
  PowerRequest& operator=(const PowerRequest&) = delete;
  ~PowerRequest();

  // Clears what was set and closes the handle; reports nothing. Later calls
  // do nothing.
  void release();
  [[nodiscard]] bool system_required() const { return system_required_; }

 private:
  PowerCalls* calls_;
  PowerCalls::Handle handle_;
  bool system_required_;
  bool held_ = true;
};

// The display-required request with the reason, and the system-required one
// when Windows allows it; the message of the failure when the display
// request cannot be had (nothing is held then).
std::expected<PowerRequest, std::string> stay_awake(std::string_view reason, PowerCalls& calls);

// True on mains power, and also when the power status cannot be told.
bool on_mains_power(PowerCalls& calls);

}  // namespace pavrel::win
