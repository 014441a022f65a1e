#include "pavrel/app/app.hpp"

#include <utility>

#include "pavrel/app/status_notifier.hpp"
#include "pavrel/base/thread.hpp"

namespace pavrel::app {

App::App(AppInit init)
    : data_folder(std::move(init.data_folder)),
      name(std::move(init.name)),
      peer_options(std::move(init.peer_options)),
      host_status(std::move(init.host_status)),
      log(std::move(init.log)),
      flow(std::move(init.flow)),
      account_handle("account", std::move(init.account_handle)),
      // From the members made above: init's flow and status are theirs now.
      // The shell is still init's, whose member comes later.
      host("host", HostSlot{name, std::move(init.machine_id), std::nullopt, host_status,
                            StatusNotifier(init.shell, host_status, flow), log, nullptr, nullptr}),
      settings("settings", init.settings),
      shell(std::move(init.shell)),
      sharing_parts(std::move(init.sharing)),
      clock(std::move(init.clock)),
      registry(std::move(init.registry)),
      program_path(std::move(init.program_path)),
      viewing_parts(std::move(init.viewing_parts)),
      share(std::move(init.share)),
      work(std::move(init.work)) {
  auto [sender, receiver] = make_channel<std::string>();
  sharing_requests_ = std::move(sender);
  // One start after another, in the order asked: each stops what the one
  // before started, so the last decides.
  // The program's own start-up.
  sharing_thread_ = start_thread([this](Receiver<std::string> reasons) {
    while (auto reason = reasons.recv()) share(*this, *reason);
  }, std::move(receiver));
  auto [drops, dropped] = make_channel<RelayClient>();
  relay_drops_ = std::make_shared<Sender<RelayClient>>(std::move(drops));
  host.lock()->relay_drops = relay_drops_;
  // The program's own start-up.
  relay_drop_thread_ = start_thread([](Receiver<RelayClient> clients) {
    while (auto client = clients.recv()) client->stop();
  }, std::move(dropped));
}

App::~App() { close(); }

std::shared_ptr<AccountHandle> App::account() { return *account_handle.lock(); }

void App::wake() {
  {
    auto held = woken.lock();
    held->woken = true;
  }
  wake_signal.notify_one();
}

void App::start_worker() {
  if (!flow) return;
  // The program's own start-up. Under "woken", which close() takes before
  // it joins: once closed, a thread started here would have no one to join it.
  auto held = woken.lock();
  if (held->closing || worker_.joinable()) return;
  worker_ = start_thread([this] { work(*this); });
}

bool App::queue_sharing(std::string reason) { return sharing_requests_->send(std::move(reason)); }

void App::start_quit(std::function<void()> body) {
  std::string refused;
  {
    // The program's own end, asked by its user; as the worker, none after
    // close(). Only the first runs, also when it runs on the thread that
    // asked and that thread (or another) asks again meanwhile.
    auto held = woken.lock();
    if (held->closing || held->quitting) return;
    held->quitting = true;
    auto started = try_start_thread(body);
    if (started) {
      quit_thread_ = std::move(*started);
      return;
    }
    refused = started.error().message();
  }
  // Without a thread the user's quit still ends the program: it runs here,
  // on the thread that asked, once "woken" is let go.
  log->write("Quitting without a thread of its own: " + refused);
  body();
}

void App::close() {
  std::call_once(closed_, [this] {
    {
      auto held = woken.lock();
      held->closing = true;
    }
    wake_signal.notify_all();
    if (worker_.joinable()) worker_.join();
    viewing_refreshes.join();
    sharing_requests_->close();
    if (sharing_thread_.joinable()) sharing_thread_.join();
    if (quit_thread_.joinable()) quit_thread_.join();
    relay_drops_->close();
    if (relay_drop_thread_.joinable()) relay_drop_thread_.join();
  });
}

}  // namespace pavrel::app
