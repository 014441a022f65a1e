#pragma once
// The one application state that every part of the program shares, made
// once at start-up. Each changing field sits behind its own labelled lock;
// the locks are never taken in a cycle: "host" is held across a whole start
// or stop of sharing while the others are taken one at a time inside it;
// "viewing" before "account"; "opened" before the account flow's own.
//
// The app's threads (the worker, the sharing thread, the quit thread) are
// owned here and joined by close().

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/app/app_parts.hpp"
#include "pavrel/app/host_slot.hpp"
#include "pavrel/app/host_status.hpp"
#include "pavrel/app/log.hpp"
#include "pavrel/app/required.hpp"
#include "pavrel/app/settings.hpp"
#include "pavrel/app/shell.hpp"
#include "pavrel/app/shell_cell.hpp"
#include "pavrel/app/viewing.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/channel/peer_options.hpp"
#include "pavrel/windows/power.hpp"

namespace pavrel::app {

// Under "woken": a pass asked for, the end of the worker (tests and the
// program's own close only), and the user's quit once asked.
struct WakeState {
  bool woken = false;
  bool closing = false;
  bool quitting = false;
};

struct App;

// What start-up hands the App; the rest starts empty.
struct AppInit {
  std::filesystem::path data_folder;
  std::string name;
  PeerOptions peer_options;
  std::shared_ptr<SharedHostStatus> host_status;
  std::shared_ptr<Log> log;
  std::shared_ptr<AccountFlow> flow;
  std::shared_ptr<AccountHandle> account_handle;
  Settings settings;
  std::string machine_id;
  std::shared_ptr<ShellCell> shell;
  SharingParts sharing;
  std::shared_ptr<const Clock> clock = system_clock();
  // Start at sign-in, for its switch and the status.
  std::shared_ptr<StartupRegistry> registry;
  ProgramPath program_path;
  // What viewing reaches of the system.
  ViewingParts viewing_parts;
  // The bodies of the App's own threads: one pass of the sharing thread (a
  // start for the reason asked) and the worker loop, which returns once the
  // App closes.
  Required<std::function<void(App&, const std::string&)>> share;
  Required<std::function<void(App&)>> work;
};

struct App {
  explicit App(AppInit init);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  // Joins what close() joins.
  ~App();

  const std::filesystem::path data_folder;
  const std::string name;
  const PeerOptions peer_options;
  const std::shared_ptr<std::atomic<bool>> probing = std::make_shared<std::atomic<bool>>(false);
  const std::shared_ptr<SharedHostStatus> host_status;
  const std::shared_ptr<Log> log;
  const std::shared_ptr<AccountFlow> flow;  // none when the key could not be read
  Guarded<std::shared_ptr<AccountHandle>> account_handle;
  Guarded<std::vector<ListedComputer>> listed{"listed"};
  Guarded<std::optional<ServiceError>> problem{"problem"};
  Guarded<std::vector<std::string>> opened{"opened"};
  Guarded<WakeState> woken{"woken"};
  std::condition_variable wake_signal;
  Guarded<HostSlot> host;
  Guarded<std::optional<Viewing>> viewing{"viewing"};
  Guarded<std::optional<win::PowerRequest>> awake{"awake"};
  Guarded<Settings> settings;

  // Reached by every thread: the program around the app, the parts sharing
  // builds, the clock the worker waits on.
  const std::shared_ptr<ShellCell> shell;
  const SharingParts sharing_parts;
  const std::shared_ptr<const Clock> clock;
  const std::shared_ptr<StartupRegistry> registry;
  const ProgramPath program_path;
  const ViewingParts viewing_parts;
  const Required<std::function<void(App&, const std::string&)>> share;
  const Required<std::function<void(App&)>> work;
  // The viewing refresh threads (one probes at a time); joined by close().
  OwnedThreads viewing_refreshes{"viewing refreshes"};

  // The current account handle, a new reference, or none.
  [[nodiscard]] std::shared_ptr<AccountHandle> account();
  // Asks the worker for a pass now; a wake while it works ends its next wait.
  void wake();

  // Starts the worker thread (once); nothing without an account flow, and
  // nothing once closed.
  void start_worker();
  // Ends and joins the worker, the sharing thread and the quit thread; from
  // then on neither the worker nor the quit starts. Never on one of those
  // threads: it would join itself.
  void close();

  // The sharing thread's queue of reasons, and the thread; see restart_sharing.
  bool queue_sharing(std::string reason);
  // Starts the quit thread with the body; later calls do nothing, since the
  // first quit already stops sharing and ends the program, and nor does a
  // call once closed. When the system has no thread for it, the log says so
  // and the body runs on the calling thread before this returns.
  void start_quit(std::function<void()> body);

 private:
  std::thread worker_;
  std::optional<Sender<std::string>> sharing_requests_;
  std::thread sharing_thread_;
  std::shared_ptr<Sender<RelayClient>> relay_drops_;
  std::thread relay_drop_thread_;
  std::thread quit_thread_;
  std::once_flag closed_;
};

// App::wake on a shared app.
inline void wake(App& app) { app.wake(); }

}  // namespace pavrel::app
