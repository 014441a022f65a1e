#pragma once
// An App over a data folder of the test's own, with a recording shell
// already filled, a double of the start-at-sign-in registry and, when
// given, an account flow; nothing shares until asked.

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/app/app.hpp"
#include "pavrel/testing/app/fake_shell.hpp"

namespace pavrel::app::testing {

// Keeps what was asked; refuses with its text while told to.
class RecordingRegistry final : public StartupRegistry {
 public:
  bool run_value_exists() override;
  bool start_at_sign_in_enabled() override;
  std::expected<void, std::string> enable(const std::filesystem::path& executable) override;
  std::expected<void, std::string> disable() override;

  void refuse(std::optional<std::string> text);
  [[nodiscard]] std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  bool exists_ = false;
  std::optional<std::string> refusal_;
  std::vector<std::string> calls_;
};

struct TestApp {
  std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
  std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>();
  std::shared_ptr<App> app;
};

// Shares nothing and sees no one unless given viewing parts of its own.
TestApp make_test_app(const std::filesystem::path& data_folder, std::shared_ptr<AccountFlow> flow = nullptr,
                      Settings settings = {}, std::optional<ViewingParts> viewing = std::nullopt);

}  // namespace pavrel::app::testing
