#include "pavrel/testing/app/test_app.hpp"

#include <utility>

#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/worker.hpp"
#include "pavrel/testing/app/null_parts.hpp"

namespace pavrel::app::testing {

bool RecordingRegistry::run_value_exists() {
  std::lock_guard lock(mutex_);
  return exists_;
}

bool RecordingRegistry::start_at_sign_in_enabled() { return run_value_exists(); }

std::expected<void, std::string> RecordingRegistry::enable(const std::filesystem::path& executable) {
  std::lock_guard lock(mutex_);
  calls_.push_back("enable " + executable.generic_string());
  if (refusal_) return std::unexpected(*refusal_);
  exists_ = true;
  return {};
}

std::expected<void, std::string> RecordingRegistry::disable() {
  std::lock_guard lock(mutex_);
  calls_.push_back("disable");
  if (refusal_) return std::unexpected(*refusal_);
  exists_ = false;
  return {};
}

void RecordingRegistry::refuse(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(text);
}

std::vector<std::string> RecordingRegistry::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

TestApp make_test_app(const std::filesystem::path& data_folder, std::shared_ptr<AccountFlow> flow,
                      Settings settings, std::optional<ViewingParts> viewing) {
  TestApp made;
  auto status = std::make_shared<SharedHostStatus>("status");
  auto cell = std::make_shared<ShellCell>();
  cell->fill(made.shell);
  std::shared_ptr<AccountHandle> handle;
  if (flow) {
    const AccountStage stage = flow->stage();
    if (const auto* on = stage.get_if<AccountStage::OnAccount>()) handle = on->handle;
  }
  AppInit init{
      .data_folder = data_folder,
      .name = "Desk",
      .peer_options = PeerOptions::create(),
      .host_status = status,
      .log = Log::closed(system_clock()),
      .flow = std::move(flow),
      .account_handle = std::move(handle),
      .settings = settings,
      .machine_id = "machine",
      .shell = cell,
      .sharing = null_sharing_parts(),
      .clock = system_clock(),
      .registry = made.registry,
      .program_path = [] { return std::expected<std::filesystem::path, std::string>("C:/Pavrel/pavrel.exe"); },
      .viewing_parts = viewing ? std::move(*viewing) : null_viewing_parts(),
      .share = start_sharing,
      .work = run_worker,
  };
  made.app = std::make_shared<App>(std::move(init));
  return made;
}

}  // namespace pavrel::app::testing
