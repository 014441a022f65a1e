#include "pavrel/windows/power.hpp"

#include <utility>

namespace pavrel::win {

PowerRequest::PowerRequest(PowerCalls& calls, PowerCalls::Handle handle, bool system_required)
    : calls_(&calls), handle_(handle), system_required_(system_required) {}

PowerRequest::PowerRequest(PowerRequest&& other) noexcept
    : calls_(other.calls_), handle_(other.handle_), system_required_(other.system_required_),
      held_(std::exchange(other.held_, false)) {}

PowerRequest& PowerRequest::operator=(PowerRequest&& other) noexcept {
  if (this != &other) {
    release();
    calls_ = other.calls_;
    handle_ = other.handle_;
    system_required_ = other.system_required_;
    held_ = std::exchange(other.held_, false);
  }
  return *this;
}

PowerRequest::~PowerRequest() { release(); }

void PowerRequest::release() {
  if (!std::exchange(held_, false)) return;
  calls_->clear_request(handle_, PowerRequestType::display_required);
  if (system_required_) calls_->clear_request(handle_, PowerRequestType::system_required);
  calls_->close(handle_);
}

std::expected<PowerRequest, std::string> stay_awake(std::string_view reason, PowerCalls& calls) {
  auto handle = calls.create_request(reason);
  if (!handle) return std::unexpected(std::move(handle.error()));
  if (auto display = calls.set_request(*handle, PowerRequestType::display_required); !display) {
    calls.close(*handle);
    return std::unexpected(std::move(display.error()));
  }
  const bool system_required = calls.set_request(*handle, PowerRequestType::system_required).has_value();
  calls.nudge_pointer();
  return PowerRequest(calls, *handle, system_required);
}

bool on_mains_power(PowerCalls& calls) {
  const auto status = calls.ac_line_status();
  return !status || *status != 0;
}

}  // namespace pavrel::win
