#include <windows.h>

#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/power.hpp"
#include "pavrel/windows/utf16.hpp"

namespace pavrel::win {
namespace {

HANDLE as_handle(PowerCalls::Handle handle) { return reinterpret_cast<HANDLE>(handle); }

POWER_REQUEST_TYPE as_type(PowerRequestType type) {
  return type == PowerRequestType::display_required ? PowerRequestDisplayRequired : PowerRequestSystemRequired;
}

class SystemPowerCalls final : public PowerCalls {
 public:
  std::expected<Handle, std::string> create_request(std::string_view reason) override {
    std::u16string text = utf8_to_utf16(reason);
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = reinterpret_cast<LPWSTR>(text.data());
    const HANDLE handle = PowerCreateRequest(&context);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return std::unexpected(last_error_message());
    return reinterpret_cast<Handle>(handle);
  }

  std::expected<void, std::string> set_request(Handle handle, PowerRequestType type) override {
    if (!PowerSetRequest(as_handle(handle), as_type(type))) return std::unexpected(last_error_message());
    return {};
  }

  void clear_request(Handle handle, PowerRequestType type) override {
    PowerClearRequest(as_handle(handle), as_type(type));
  }

  void close(Handle handle) override { CloseHandle(as_handle(handle)); }

  void nudge_pointer() override {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = 0;
    input.mi.dy = 0;
    input.mi.mouseData = 0;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    input.mi.time = 0;
    input.mi.dwExtraInfo = 0;
    SendInput(1, &input, sizeof input);
  }

  std::optional<std::uint8_t> ac_line_status() override {
    SYSTEM_POWER_STATUS status{};
    if (!GetSystemPowerStatus(&status)) return std::nullopt;
    return status.ACLineStatus;
  }
};

}  // namespace

PowerCalls& system_power_calls() {
  static SystemPowerCalls calls;
  return calls;
}

}  // namespace pavrel::win
