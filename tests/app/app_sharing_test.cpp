// Sharing on and off with a real host server on loopback: the states a start
// leaves, the ports, the advertisement, the web through the relay, restarts
// that tell connected viewers why, and quitting.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/app/app_fixture.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/testing/fake_relay.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/stay_awake.hpp"
#include "pavrel/app/worker.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"
#include "pavrel/proto/account_entry.hpp"

namespace pavrel::app::testing::app_sharing_test {
namespace {

using pavrel::testing::TestViewer;

std::unique_ptr<TestViewer> connect_viewer(std::uint16_t port, std::uint8_t computer) {
  auto viewer = TestViewer::connect(Address{"127.0.0.1", port}, computer);
  EXPECT_TRUE(viewer.has_value());
  return viewer ? std::move(*viewer) : nullptr;
}

std::uint16_t on_port(const HostState& state) {
  const auto* on = state.get_if<HostState::On>();
  return on ? on->port : 0;
}

class AppSharingTest : public AppFixture {};

TEST_F(AppSharingTest, SignedOutOrSharingOffStartsNoHostAndWritesNoStopLine) {
  struct Row {
    bool signed_in;
    bool sharing;
    HostState state;
  };
  for (const Row& row : {Row{false, true, HostState::SignedOut{}}, Row{true, false, HostState::Off{}},
                         Row{false, false, HostState::SignedOut{}}}) {
    Settings settings;
    settings.sharing = row.sharing;
    auto app = make_app(row.signed_in ? harness_account() : nullptr, settings);
    start_sharing(*app, "");
    EXPECT_EQ(state(), row.state);
    EXPECT_FALSE(app->host.lock()->running.has_value());
    EXPECT_EQ(backends_built_, 0);
    EXPECT_EQ(log_lines(), std::vector<std::string>{});
    app->close();
  }
}

TEST_F(AppSharingTest, OnListensAdvertisesAndReportsViewersOnceTheBackendIsBuilt) {
  auto account = harness_account();
  ASSERT_TRUE(shell_->create_tray({}, {}));
  auto app = make_app(account, Settings{});
  start_sharing(*app, "");
  const std::uint16_t port = on_port(state());
  ASSERT_GE(port, first_port_);
  EXPECT_EQ(state(), HostState(HostState::On{"Desk", port}));
  EXPECT_EQ(backend_args_, "Desk machine-1");
  ASSERT_EQ(adverts_.size(), 1u);
  EXPECT_EQ(adverts_[0].name, "Desk");
  EXPECT_EQ(adverts_[0].port, port);
  EXPECT_EQ(adverts_[0].tag, account->account_tag());
  EXPECT_EQ(adverts_[0].key, key_text(account->identity().noise_public_key()));
  EXPECT_EQ(adverts_[0].machine_id, "machine-1");
  EXPECT_EQ(log_lines(), std::vector<std::string>{"Sharing Desk on port " + std::to_string(port)});
  EXPECT_TRUE(shell_->wait_tooltip("Pavrel: sharing"));

  auto viewer = connect_viewer(port, pavrel::testing::kFirstViewer);
  ASSERT_NE(viewer, nullptr);
  ASSERT_TRUE(shell_->wait_for([&] { return status().viewers == std::vector<std::string>{"Viewer"}; }));
  EXPECT_EQ(log_lines().back(), "Viewer connected (windows)");
  viewer.reset();
  ASSERT_TRUE(shell_->wait_for([&] { return status().viewers.empty(); }));
  EXPECT_EQ(log_lines().back(), "Viewer left");
}

TEST_F(AppSharingTest, TakenPortsAreWalkedAndElevenTakenFailTheStart) {
  for (const std::size_t taken : {std::size_t{2}, std::size_t{11}}) {
    std::vector<HostListeners> held;
    for (std::size_t i = 0; i < taken; ++i) {
      auto listeners = bind_host_listener(first_port_);
      ASSERT_TRUE(listeners.has_value());
      held.push_back(std::move(*listeners));
    }
    const std::uint16_t last = held.back().port();
    auto app = make_app(harness_account(), Settings{});
    start_sharing(*app, "");
    if (last - first_port_ < 10) {
      EXPECT_GT(on_port(state()), last);
    } else {
      const HostState now = state();
      const auto* failed = now.get_if<HostState::Failed>();
      ASSERT_NE(failed, nullptr);
      EXPECT_TRUE(failed->message.starts_with("Pavrel couldn't listen for connections: ")) << failed->message;
      EXPECT_EQ(log_lines(), std::vector<std::string>{"Can't share: " + failed->message});
      EXPECT_FALSE(app->host.lock()->running.has_value());
      // The backend stays for the next start.
      EXPECT_NE(app->host.lock()->backend, nullptr);
    }
    app->close();
    app.reset();
    app_.reset();
    std::filesystem::remove(temp_.path() / kLogName);
  }
}

TEST_F(AppSharingTest, AFailedAdvertisementIsLoggedAndSharingGoesOn) {
  advert_failure_ = "DNS-SD is missing.";
  auto app = make_app(harness_account(), Settings{});
  start_sharing(*app, "");
  const std::uint16_t port = on_port(state());
  ASSERT_NE(port, 0);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Not advertised on the network: DNS-SD is missing.",
                                                   "Sharing Desk on port " + std::to_string(port)}));
  start_sharing(*app, "again");
  EXPECT_EQ(*withdrawn_, 0);
}

// The system takes the advertisement and fails it later, on a thread of its
// own: the log says why as it does for one refused at once, sharing goes
// on, and the advertisement is still withdrawn when sharing stops.
TEST_F(AppSharingTest, AnAdvertisementFailedLaterIsLoggedAndSharingGoesOn) {
  auto app = make_app(harness_account(), Settings{});
  start_sharing(*app, "");
  const std::uint16_t port = on_port(state());
  ASSERT_NE(port, 0);
  ASSERT_EQ(adverts_.size(), 1u);
  ASSERT_TRUE(adverts_[0].refused_later);
  std::thread system_thread([told = adverts_[0].refused_later] { told("Record already exists."); });
  system_thread.join();
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Sharing Desk on port " + std::to_string(port),
                                                   "Not advertised on the network: Record already exists."}));
  EXPECT_EQ(on_port(state()), port) << "still sharing";
  start_sharing(*app, "again");
  EXPECT_EQ(*withdrawn_, 1);
}

TEST_F(AppSharingTest, ARestartTellsBothViewersWhyWithdrawsAndKeepsTheBackend) {
  ASSERT_TRUE(shell_->create_tray({}, {}));
  auto app = make_app(harness_account(), Settings{});
  start_sharing(*app, "");
  const std::uint16_t port = on_port(state());
  auto first = connect_viewer(port, pavrel::testing::kFirstViewer);
  auto second = connect_viewer(port, pavrel::testing::kSecondViewer);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(shell_->wait_for([&] { return status().viewers.size() == 2; }));

  const std::string reason = "Sharing restarted on Desk.";
  start_sharing(*app, reason);
  for (auto* viewer : {first.get(), second.get()}) {
    auto bye = viewer->wait_for<ControlMessage::Bye>();
    ASSERT_TRUE(bye.has_value());
    EXPECT_EQ(bye->reason, reason);
  }
  EXPECT_EQ(*withdrawn_, 1);
  EXPECT_EQ(backends_built_, 1);
  EXPECT_NE(on_port(state()), 0);
  const auto lines = log_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Stopped sharing: " + reason), lines.end());
  // The tray saw the moment between the stop and the start.
  EXPECT_TRUE(shell_->wait_tooltip("Pavrel: not sharing"));
}

TEST_F(AppSharingTest, SeveralRestartsRunOneAfterAnotherAndTheLastDecides) {
  Settings settings;
  settings.sharing = false;
  auto app = make_app(harness_account(), settings);
  {
    // All three wait for "host" while the choice changes under them.
    auto held = app->host.lock();
    restart_sharing(*app, "first");
    restart_sharing(*app, "second");
    restart_sharing(*app, "third");
    app->settings.lock()->sharing = true;
  }
  app->close();
  const std::uint16_t port = on_port(state());
  ASSERT_NE(port, 0);
  const std::string sharing = "Sharing Desk on port " + std::to_string(port);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{sharing, "Stopped sharing: second", sharing,
                                                   "Stopped sharing: third", sharing}));
  EXPECT_EQ(backends_built_, 1);
}

TEST_F(AppSharingTest, QuitTellsEveryViewerAndAsksForExitZeroOnceTheHostIsStopped) {
  auto app = make_app(harness_account(), Settings{});
  start_sharing(*app, "");
  const std::uint16_t port = on_port(state());
  auto first = connect_viewer(port, pavrel::testing::kFirstViewer);
  auto second = connect_viewer(port, pavrel::testing::kSecondViewer);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(shell_->wait_for([&] { return status().viewers.size() == 2; }));
  const std::string notice = "Pavrel quit on Desk, so sharing was turned off.";
  std::vector<std::string> at_exit;
  HostState state_at_exit;
  shell_->on_exit([&] {
    at_exit = log_lines();
    state_at_exit = state();
  });
  quit(*app);
  EXPECT_EQ(shell_->wait_exit(), 0);
  for (auto* viewer : {first.get(), second.get()}) {
    auto bye = viewer->wait_for<ControlMessage::Bye>();
    ASSERT_TRUE(bye.has_value());
    EXPECT_EQ(bye->reason, notice);
  }
  app->close();
  ASSERT_FALSE(at_exit.empty());
  EXPECT_EQ(at_exit.back(), "Stopped sharing: " + notice);
  EXPECT_EQ(state_at_exit, HostState(HostState::Off{}));
  EXPECT_EQ(shell_->exits(), std::vector<int>{0});
}

TEST_F(AppSharingTest, QuitWithNothingRunningWritesNothingAndExits) {
  auto app = make_app(nullptr, Settings{});
  quit(*app);
  quit(*app);
  EXPECT_EQ(shell_->wait_exit(), 0);
  app->close();
  EXPECT_EQ(state(), HostState(HostState::Off{}));
  EXPECT_EQ(log_lines(), std::vector<std::string>{});
  EXPECT_EQ(shell_->exits(), std::vector<int>{0});
}

// The user's quit when the system has no thread for it: the log says so in
// the system's words, and the quit runs on the thread that asked, to its
// end, before the call returns.
TEST_F(AppSharingTest, AQuitWithoutAThreadIsLoggedAndRunsOnTheAskingThread) {
  auto app = make_app(harness_account(), Settings{});
  start_sharing(*app, "");
  auto viewer = connect_viewer(on_port(state()), pavrel::testing::kFirstViewer);
  ASSERT_TRUE(viewer);
  std::thread::id exited_on;
  shell_->on_exit([&] { exited_on = std::this_thread::get_id(); });
  {
    pavrel::testing::ScriptedThreadStarts starts(pavrel::testing::ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    quit(*app);
    EXPECT_EQ(starts.refused(), 1u);
  }
  EXPECT_EQ(exited_on, std::this_thread::get_id());
  EXPECT_EQ(shell_->exits(), std::vector<int>{0});
  EXPECT_EQ(state(), HostState(HostState::Off{}));
  const std::string notice = "Pavrel quit on Desk, so sharing was turned off.";
  auto bye = viewer->wait_for<ControlMessage::Bye>();
  ASSERT_TRUE(bye.has_value());
  EXPECT_EQ(bye->reason, notice);
  app->close();
  const auto lines = log_lines();
  const auto refused =
      std::find(lines.begin(), lines.end(),
                "Quitting without a thread of its own: " + pavrel::testing::ScriptedThreadStarts::refusal().message());
  ASSERT_NE(refused, lines.end());
  EXPECT_EQ(lines.back(), "Stopped sharing: " + notice);
  EXPECT_LT(refused - lines.begin(), static_cast<std::ptrdiff_t>(lines.size()) - 1);
}

TEST_F(AppSharingTest, AQuitDuringAStartStopsWhatThatStartMade) {
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false;
  bool go = false;
  backend_gate_ = [&] {
    std::unique_lock held(mutex);
    inside = true;
    changed.notify_all();
    changed.wait(held, [&] { return go; });
  };
  auto app = make_app(harness_account(), Settings{});
  restart_sharing(*app, "");
  {
    std::unique_lock held(mutex);
    changed.wait(held, [&] { return inside; });
  }
  quit(*app);
  {
    std::lock_guard held(mutex);
    go = true;
  }
  changed.notify_all();
  EXPECT_EQ(shell_->wait_exit(), 0);
  app->close();
  EXPECT_EQ(state(), HostState(HostState::Off{}));
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].starts_with("Sharing Desk on port "));
  EXPECT_EQ(lines[1], "Stopped sharing: Pavrel quit on Desk, so sharing was turned off.");
}

TEST_F(AppSharingTest, StayAwakeFollowsEachConditionAndTheAccountFlowIsNotNeeded) {
  Settings settings;
  settings.stay_awake = true;
  auto app = make_app(harness_account(), settings);
  apply_stay_awake(*app);
  EXPECT_EQ(power_.open(), 1u);
  EXPECT_EQ(power_.reasons(), std::vector<std::string>{kStayAwakeReason});
  apply_stay_awake(*app);
  EXPECT_EQ(power_.created(), 1u);
  // On battery: released at the next application; back on mains: one pass.
  power_.set_ac_line(0);
  apply_stay_awake(*app);
  EXPECT_EQ(power_.open(), 0u);
  power_.set_ac_line(1);
  apply_stay_awake(*app);
  EXPECT_EQ(power_.open(), 1u);
  // Sharing off: released, and the power source is not asked.
  const std::size_t asked = power_.source_asked();
  app->settings.lock()->sharing = false;
  apply_stay_awake(*app);
  EXPECT_EQ(power_.open(), 0u);
  EXPECT_EQ(power_.source_asked(), asked);
  // A refusal keeps nothing; the next application asks again.
  app->settings.lock()->sharing = true;
  power_.refuse(true);
  apply_stay_awake(*app);
  EXPECT_EQ(power_.open(), 0u);
  EXPECT_FALSE(app->awake.lock()->has_value());
  power_.refuse(false);
  apply_stay_awake(*app);
  EXPECT_EQ(power_.open(), 1u);
}

TEST_F(AppSharingTest, StayAwakeFromSeveralThreadsHoldsOneRequest) {
  Settings settings;
  settings.stay_awake = true;
  auto app = make_app(harness_account(), settings);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.push_back(std::thread([&] {
      for (int n = 0; n < 50; ++n) apply_stay_awake(*app);
    }));
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(power_.created(), 1u);
  EXPECT_EQ(power_.open(), 1u);
}

class AppWebTest : public AppFixture {
 protected:
  void SetUp() override {
    service_.set_relay_url(relay_.base_url());
    service_.set_ticket_issuer([this] { return relay_.issue_ticket(); });
    relay_options_.trusted_certificate_pem = pavrel::testing::loopback_certificate().certificate_pem;
  }

  std::shared_ptr<AccountFlow> flow_on_account() {
    auto made = AccountFlow::create(
        AccountServiceClient::create(service_.base_url(),
                                     {std::chrono::seconds(10), pavrel::testing::loopback_certificate().certificate_pem}),
        std::make_shared<MemorySecretStore>(), "Desk", "windows", std::make_shared<ManualClock>(1'800'000'000));
    EXPECT_TRUE(made.has_value());
    auto flow = made.value_or(nullptr);
    EXPECT_TRUE(flow->send_code("web@example.test", false));
    EXPECT_TRUE(flow->enter_code(service_.code_for("web@example.test").value_or("")));
    return flow;
  }

  // The relay outlives the service: a ticket request that sharing's stop
  // did not wait for is still answered from the relay until the service
  // joins its connections.
  pavrel::testing::FakeRelay relay_;
  pavrel::testing::FakeAccountService service_;
};

TEST_F(AppWebTest, WithAFlowTheRelayWaitsAtTheRelayAndWithoutOneThereIsNoWeb) {
  Settings settings;
  settings.allow_web = true;
  {
    auto app = make_app(harness_account(), settings);
    start_sharing(*app, "");
    ASSERT_NE(on_port(state()), 0);
    EXPECT_EQ(log_lines().size(), 1u);
    EXPECT_FALSE(app->host.lock()->running->relay.has_value());
    app->close();
    app_.reset();
  }
  std::filesystem::remove(temp_.path() / kLogName);
  auto flow = flow_on_account();
  auto app = make_app(harness_account(), settings, flow);
  start_sharing(*app, "");
  const std::uint16_t port = on_port(state());
  ASSERT_NE(port, 0);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{"Sharing Desk on port " + std::to_string(port),
                                                   "Allowing the web: waiting at the relay"}));
  EXPECT_TRUE(relay_.wait_for_accepted_waits(1));
  // The stop lets the relay client go without waiting under "host".
  start_sharing(*app, "web off");
  EXPECT_TRUE(relay_.wait_for_waits_ended(1));
}

}  // namespace
}  // namespace pavrel::app::testing::app_sharing_test
