#pragma once
// Power calls that keep what was asked, behind a lock so that several
// threads may apply stay-awake at once: requests made, set, cleared and
// closed, the power source it reports, and a refusal when told.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/windows/power.hpp"

namespace pavrel::app::testing {

class LockedPower final : public win::PowerCalls {
 public:
  std::expected<Handle, std::string> create_request(std::string_view reason) override;
  std::expected<void, std::string> set_request(Handle handle, win::PowerRequestType type) override;
  void clear_request(Handle handle, win::PowerRequestType type) override;
  void close(Handle handle) override;
  void nudge_pointer() override {}
  std::optional<std::uint8_t> ac_line_status() override;

  // 1 mains, 0 battery.
  void set_ac_line(std::uint8_t status);
  // Requests are refused (or granted again).
  void refuse(bool refused);

  [[nodiscard]] std::size_t source_asked() const;
  [[nodiscard]] std::size_t created() const;
  // Requests made and not closed.
  [[nodiscard]] std::size_t open() const;
  [[nodiscard]] std::vector<std::string> reasons() const;

 private:
  mutable std::mutex mutex_;
  std::uint8_t ac_line_ = 1;
  bool refused_ = false;
  std::size_t source_asked_ = 0;
  std::size_t created_ = 0;
  std::vector<Handle> open_;
  std::vector<std::string> reasons_;
};

}  // namespace pavrel::app::testing
