#include "pavrel/app/startup.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/app/tray.hpp"
#include "pavrel/app/window_openers.hpp"
#include "pavrel/app/worker.hpp"
#include "pavrel/core/data_folder.hpp"

namespace pavrel::app {

bool log_needs_rotation(std::optional<std::uint64_t> size) { return size && *size > kLogRotationSize; }

bool started_in_background(const std::vector<std::string>& arguments) {
  return std::find(arguments.begin(), arguments.end(), kBackgroundArgument) != arguments.end();
}

HostState first_host_state(bool signed_in) {
  if (signed_in) return HostState::Off{};
  return HostState::SignedOut{};
}

bool needs_run_repair(bool start_at_sign_in, bool run_value_exists) { return start_at_sign_in && !run_value_exists; }

bool opens_settings_at_start(bool background, bool signed_in_at_start) { return !(background && signed_in_at_start); }

namespace {

std::optional<std::uint64_t> size_of(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return std::nullopt;
  return size;
}

}  // namespace

PreparedApp prepare_app(const std::vector<std::string>& arguments, const StartParts& parts, SharingParts sharing) {
  const std::filesystem::path folder = parts.data_dir();
  std::error_code ignored;
  const std::filesystem::path log_path = folder / kLogName;
  if (log_needs_rotation(size_of(log_path))) std::filesystem::rename(log_path, folder / kOldLogName, ignored);
  std::filesystem::create_directories(folder, ignored);
  auto log = Log::open(log_path, parts.clock);
  log->write("Pavrel started");
  std::filesystem::remove(folder / "pairing-code", ignored);
  std::filesystem::remove(folder / "pairing-code.dpapi", ignored);

  const std::string name = parts.computer_name();
  auto service = parts.account_service();
  auto store = parts.secret_store(folder);
  std::shared_ptr<AccountFlow> flow;
  std::shared_ptr<AccountHandle> handle;
  if (auto made = AccountFlow::create(std::move(service), std::move(store), name, "windows", parts.clock)) {
    flow = std::move(*made);
    const AccountStage stage = flow->stage();
    if (const auto* on = stage.get_if<AccountStage::OnAccount>()) handle = on->handle;
  } else {
    log->write("Pavrel can't read this computer's key, so it's signed out: " + made.error().text);
  }

  const Settings settings = parts.load_settings(folder);
  // A repair that fails is tried again at the next start.
  if (needs_run_repair(settings.start_at_sign_in, parts.registry->run_value_exists())) {
    if (auto program = parts.program_path()) (void)parts.registry->enable(*program);
  }

  auto status = std::make_shared<SharedHostStatus>("status");
  status->with([&](HostStatus& s) { s.state = first_host_state(handle != nullptr); });
  auto cell = std::make_shared<ShellCell>();
  const std::string machine_id = load_or_create_machine_id(folder).value_or("");
  PeerOptions peer = PeerOptions::create();
  peer.name = name;
  peer.id = machine_id;

  const bool signed_in = handle != nullptr;
  auto app = std::make_shared<App>(AppInit{
      .data_folder = folder,
      .name = name,
      .peer_options = peer,
      .host_status = status,
      .log = log,
      .flow = flow,
      .account_handle = handle,
      .settings = settings,
      .machine_id = machine_id,
      .shell = cell,
      .sharing = std::move(sharing),
      .clock = parts.clock,
      .registry = *parts.registry,
      .program_path = *parts.program_path,
      .viewing_parts = parts.viewing,
      .share = start_sharing,
      .work = run_worker,
  });
  start_viewing(*app);
  return PreparedApp{std::move(app), std::move(cell), started_in_background(arguments), signed_in};
}

std::expected<void, std::string> setup_app(const PreparedApp& prepared, const std::shared_ptr<Shell>& shell) {
  App& app = *prepared.app;
  const HostStatus snapshot = app.host_status->with([](HostStatus& s) { return s; });
  // A request already known is offered by the first menu, not only after
  // the first refresh.
  const std::vector<JoinRequest> requests = app.flow ? app.flow->join_requests() : std::vector<JoinRequest>{};
  if (auto tray = shell->create_tray(snapshot, requests); !tray) return tray;
  *shell->tray_icon().lock() = tray_icon_state(snapshot);
  prepared.shell->fill(shell);
  restart_sharing(app, "");
  app.start_worker();
  if (opens_settings_at_start(prepared.background, prepared.signed_in_at_start)) show_settings_window(app);
  return {};
}

void on_second_instance(App& app) { show_settings_window(app); }

}  // namespace pavrel::app
