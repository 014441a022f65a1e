#include "pavrel/testing/app/locked_power.hpp"

#include <algorithm>

namespace pavrel::app::testing {

std::expected<win::PowerCalls::Handle, std::string> LockedPower::create_request(std::string_view reason) {
  std::lock_guard held(mutex_);
  if (refused_) return std::unexpected(std::string("Access is denied."));
  ++created_;
  const Handle handle = created_;
  open_.push_back(handle);
  reasons_.emplace_back(reason);
  return handle;
}

std::expected<void, std::string> LockedPower::set_request(Handle, win::PowerRequestType) { return {}; }

void LockedPower::clear_request(Handle, win::PowerRequestType) {}

void LockedPower::close(Handle handle) {
  std::lock_guard held(mutex_);
  std::erase(open_, handle);
}

std::optional<std::uint8_t> LockedPower::ac_line_status() {
  std::lock_guard held(mutex_);
  ++source_asked_;
  return ac_line_;
}

void LockedPower::set_ac_line(std::uint8_t status) {
  std::lock_guard held(mutex_);
  ac_line_ = status;
}

void LockedPower::refuse(bool refused) {
  std::lock_guard held(mutex_);
  refused_ = refused;
}

std::size_t LockedPower::source_asked() const {
  std::lock_guard held(mutex_);
  return source_asked_;
}

std::size_t LockedPower::created() const {
  std::lock_guard held(mutex_);
  return created_;
}

std::size_t LockedPower::open() const {
  std::lock_guard held(mutex_);
  return open_.size();
}

std::vector<std::string> LockedPower::reasons() const {
  std::lock_guard held(mutex_);
  return reasons_;
}

}  // namespace pavrel::app::testing
