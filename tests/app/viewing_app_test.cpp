// Viewing inside the App over loopback: the refresh threads' results and the
// account changing under them, a refresh while another probes, and polls,
// opening windows, refreshes and the host's reports all at once; a start of
// viewing that is still building while the account goes; and the threads of
// a refresh, a link or the portals that the system will not start.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/app/app_fixture.hpp"
#include "pavrel/app/account_refresh.hpp"
#include "pavrel/app/app_sharing.hpp"
#include "pavrel/app/status.hpp"
#include "pavrel/app/app_viewing.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/testing/app/discovery_double.hpp"
#include "pavrel/testing/app/recording_portals.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

namespace pavrel::app::testing::viewing_app_test {
namespace {

using pavrel::testing::HostHarness;
using pavrel::testing::kPatience;
using pavrel::testing::ScriptedThreadStarts;

std::string key_of(std::uint8_t computer) {
  return key_text(pavrel::testing::identity(computer).noise_public_key());
}

std::shared_ptr<AccountHandle> viewer_account() {
  return pavrel::testing::handle_for(pavrel::testing::identity(pavrel::testing::kFirstViewer),
                                     pavrel::testing::harness_log());
}

// The same computer on an account of its own.
std::shared_ptr<AccountHandle> another_account() {
  const DeviceIdentity me = pavrel::testing::identity(pavrel::testing::kFirstViewer);
  return pavrel::testing::handle_for(me, AccountLog::new_root("elsewhere", me, "Viewer", "windows", 1'700'000'000));
}

// Until the flag reads as wanted; bounded, since a broken run never sets it.
bool flag_becomes(const std::atomic<bool>& flag, bool wanted) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    if (flag.load() == wanted) return true;
    std::this_thread::yield();
  }
  return false;
}

RemoteWindow mail_window() {
  RemoteWindow mail;
  mail.id = 7;
  mail.title = "Inbox";
  mail.appName = "Mail";
  return mail;
}

class ViewingAppTest : public AppFixture {
 protected:
  // Polls the picker until the condition holds; bounded, since a broken run
  // never gets there. The last state polled.
  PickerState poll_until(App& app, const std::function<bool(const PickerState&)>& done) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    PickerState picker = build_picker_state(app);
    while (!done(picker) && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
      picker = build_picker_state(app);
    }
    return picker;
  }
  std::map<std::string, ReachedComputer> reached() {
    auto viewing = app_->viewing.lock();
    return viewing->has_value() ? (*viewing)->reached() : std::map<std::string, ReachedComputer>{};
  }
  // The probes of one refresh thread, started while the test holds the
  // App's "viewing" lock, so that what the thread hands over waits for it.
  void start_refresh_thread(std::vector<ProbeJob> jobs, std::string tag, std::vector<std::string> keys) {
    app_->viewing_refreshes.start([app = app_, jobs = std::move(jobs), tag = std::move(tag),
                                   keys = std::move(keys)]() mutable {
      refresh_viewing_thread_main(std::move(jobs), std::move(tag), std::move(keys), app->probing, *app);
    });
  }
};

TEST_F(ViewingAppTest, ResultsOfProbesForAnAccountThatChangedMeanwhileAreDropped) {
  HostHarness desk;
  desk.start();
  const ComputerReach listed{key_of(pavrel::testing::kHostComputer), "Desk", {desk.address()}};
  for (const bool changes : {false, true}) {
    SCOPED_TRACE(changes ? "the account changes" : "the same account");
    auto app = make_app(viewer_account(), Settings{});
    start_viewing(*app);
    const std::string tag = app->account()->account_tag();
    {
      auto viewing = app->viewing.lock();
      auto jobs = (*viewing)->rebuild_links({listed}, {});
      ASSERT_EQ(jobs.size(), 1u);
      start_refresh_thread(std::move(jobs), tag, {listed.key});
      // While the probe runs, another account's Viewing takes the place of
      // this one (which has no links yet, so dropping it here joins nothing).
      if (changes) viewing->emplace(another_account(), app->peer_options, app->log, app->viewing_parts);
    }
    app->viewing_refreshes.join();
    EXPECT_FALSE(app->probing->load());
    if (changes) {
      EXPECT_TRUE(reached().empty());
    } else {
      EXPECT_EQ(reached(), (std::map<std::string, ReachedComputer>{{listed.key, {"Desk", desk.address()}}}));
    }
    app->close();
  }
}

TEST_F(ViewingAppTest, ASecondRefreshWhileTheFirstProbesDoesNothing) {
  HostHarness desk;
  desk.start();
  const ComputerReach first{key_of(pavrel::testing::kHostComputer), "Desk", {desk.address()}};
  const ComputerReach second{key_of(pavrel::testing::kSecondViewer), "Other", {desk.address()}};
  auto app = make_app(viewer_account(), Settings{});
  start_viewing(*app);
  const std::string tag = app->account()->account_tag();
  std::optional<Guarded<std::optional<Viewing>>::Lock> viewing(app->viewing.lock());
  auto jobs = (**viewing)->rebuild_links({first, second}, {});
  ASSERT_EQ(jobs.size(), 2u);
  start_refresh_thread({jobs[0]}, tag, {first.key, second.key});
  ASSERT_TRUE(flag_becomes(*app->probing, true));
  // The first holds the flag until it has handed its results over, which
  // waits for this lock: the second must end without probing or waiting.
  std::promise<void> ended;
  std::thread later([&] {
    refresh_viewing_thread_main({jobs[1]}, tag, {first.key, second.key}, app->probing, *app);
    ended.set_value();
  });
  EXPECT_EQ(ended.get_future().wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(app->probing->load());
  // Let go before the join, so that a wrong second refresh ends too.
  viewing.reset();
  later.join();
  app->viewing_refreshes.join();
  EXPECT_FALSE(app->probing->load());
  EXPECT_EQ(reached(), (std::map<std::string, ReachedComputer>{{first.key, {"Desk", desk.address()}}}));
  app->close();
}

TEST_F(ViewingAppTest, PollsOpeningRefreshesAndHostReportsAtOnce) {
  HostHarness desk;
  RemoteWindow mail;
  mail.id = 7;
  mail.title = "Inbox";
  mail.appName = "Mail";
  desk.platform->set_windows({mail});
  desk.start();
  RecordingPortals opener;
  DiscoveryDouble network;
  viewing_parts_.start_portals = opener.starter();
  viewing_parts_.start_discovery = network.starter();
  auto app = make_app(viewer_account(), Settings{});
  start_sharing(*app, "");
  const HostState sharing = state();
  const auto* on = sharing.get_if<HostState::On>();
  ASSERT_NE(on, nullptr);
  const Address own{"127.0.0.1", on->port};
  start_viewing(*app);
  const std::string tag = app->account()->account_tag();
  const std::string key = key_of(pavrel::testing::kHostComputer);
  const std::vector<ComputerReach> listed = {{key, "Desk", {desk.address()}}};

  std::atomic<bool> done{false};
  std::atomic<int> polls{0}, reports{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    while (!done.load()) {
      (void)build_picker_state(*app).to_json();
      (void)status_snapshot(*app).to_json();
      ++polls;
    }
  });
  threads.emplace_back([&] {
    while (!done.load()) {
      open_computer_window(*app, "key:" + key, 7);
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {
    // Each refresh with jobs starts a thread: a bounded number of them.
    for (int i = 0; i < 200 && !done.load(); ++i) {
      refresh_viewing(*app, tag, listed, {});
      std::this_thread::yield();
    }
  });
  threads.emplace_back([&] {
    // Another computer comes and goes on this one's host: its reports.
    while (!done.load()) {
      auto viewer = pavrel::testing::TestViewer::connect(own, pavrel::testing::kSecondViewer);
      EXPECT_TRUE(viewer.has_value());
      ++reports;
    }
  });
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up &&
         (opener.opened().empty() || polls.load() < 20 || reports.load() < 3)) {
    std::this_thread::yield();
  }
  done.store(true);
  for (auto& thread : threads) thread.join();
  app->viewing_refreshes.join();

  const auto opened = opener.opened();
  ASSERT_FALSE(opened.empty());
  for (const auto& [window, host] : opened) {
    EXPECT_EQ(window.id, 7u);
    EXPECT_EQ(host, "Desk");
  }
  EXPECT_GE(reports.load(), 3);
  const PickerState picker = build_picker_state(*app);
  ASSERT_EQ(picker.hosts.size(), 1u);
  EXPECT_EQ(picker.hosts[0].key, "key:" + key);
  EXPECT_EQ(picker.hosts[0].status, "1 window");
  app->close();
}

TEST_F(ViewingAppTest, AViewingStillBeingBuiltWhenTheAccountGoesLeavesNoViewing) {
  // The first start's browse blocks inside the Viewing's making until the
  // test lets it go.
  std::promise<void> entered;
  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::atomic<int> starts{0};
  DiscoveryDouble network;
  viewing_parts_.start_discovery = [&entered, released, &starts, start = network.starter()](
                                       const std::string& tag, const std::string& id) {
    if (starts++ == 0) {
      entered.set_value();
      released.wait();
    }
    return start(tag, id);
  };
  auto app = make_app(viewer_account(), Settings{});
  std::thread first([&] { start_viewing(*app); });
  entered.get_future().wait();
  // Signed out meanwhile, and viewing started again for that.
  *app->account_handle.lock() = nullptr;
  if (auto idle = app->viewing.try_lock()) {
    // The first is built outside the lock: the second completes before it.
    idle.reset();
    start_viewing(*app);
    go.set_value();
  } else {
    // The first is built under the lock, so the second can only follow it.
    go.set_value();
    start_viewing(*app);
  }
  first.join();
  EXPECT_FALSE(app->viewing.lock()->has_value());
  EXPECT_EQ(starts.load(), 1);
}

TEST_F(ViewingAppTest, EachViewingHasPortalsOfItsOwnThatEndWithItAndWithTheQuit) {
  HostHarness desk;
  RemoteWindow mail;
  mail.id = 7;
  mail.title = "Inbox";
  mail.appName = "Mail";
  desk.platform->set_windows({mail});
  desk.start();
  RecordingPortals portals;
  viewing_parts_.start_portals = portals.starter();
  auto account = viewer_account();
  auto app = make_app(account, Settings{});
  EXPECT_EQ(portals.started(), 0u);

  start_viewing(*app);
  EXPECT_EQ(portals.started(), 1u);
  EXPECT_EQ(portals.running(), 1u);
  const std::string key = key_of(pavrel::testing::kHostComputer);
  refresh_viewing(*app, account->account_tag(), {{key, "Desk", {desk.address()}}}, {});
  app->viewing_refreshes.join();
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    const PickerState picker = build_picker_state(*app);
    if (picker.hosts.size() == 1 && picker.hosts[0].windows.size() == 1) break;
    std::this_thread::yield();
  }
  open_computer_window(*app, "key:" + key, 7);
  ASSERT_EQ(portals.opened().size(), 1u);
  EXPECT_EQ(portals.open_windows(), 1u);

  // Signing out drops the Viewing: its portals close and their thread is
  // joined before start_viewing returns.
  *app->account_handle.lock() = nullptr;
  start_viewing(*app);
  EXPECT_EQ(portals.running(), 0u);
  EXPECT_EQ(portals.open_windows(), 0u);

  // Back on the account: portals of a new Viewing, which the quit ends.
  *app->account_handle.lock() = account;
  start_viewing(*app);
  EXPECT_EQ(portals.started(), 2u);
  EXPECT_EQ(portals.running(), 1u);
  quit(*app);
  EXPECT_EQ(shell_->wait_exit(), 0);
  app->close();
  EXPECT_EQ(portals.running(), 0u);
  EXPECT_FALSE(app->viewing.lock()->has_value());
}

// A refresh the system has no thread for probes nothing, nor does one whose
// probe gets no thread; the next refresh probes as ever.
TEST_F(ViewingAppTest, ARefreshOrAProbeWithoutAThreadFindsNothingAndTheNextRefreshProbes) {
  HostHarness desk;
  desk.start();
  auto account = viewer_account();
  auto app = make_app(account, Settings{});
  start_viewing(*app);
  const ComputerReach listed{key_of(pavrel::testing::kHostComputer), "Desk", {desk.address()}};
  {
    ScriptedThreadStarts starts(ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    refresh_viewing(*app, account->account_tag(), {listed}, {});
    EXPECT_EQ(starts.refused(), 1u);
  }
  app->viewing_refreshes.join();
  EXPECT_TRUE(reached().empty());
  EXPECT_FALSE(app->probing->load());
  {
    // The refresh thread's own start is the test's; its probe's is the
    // first start of another thread.
    ScriptedThreadStarts starts;
    starts.refuse_next();
    refresh_viewing(*app, account->account_tag(), {listed}, {});
    app->viewing_refreshes.join();
    EXPECT_EQ(starts.refused(), 1u);
  }
  EXPECT_TRUE(reached().empty());
  EXPECT_FALSE(app->probing->load());

  refresh_viewing(*app, account->account_tag(), {listed}, {});
  app->viewing_refreshes.join();
  EXPECT_EQ(reached(), (std::map<std::string, ReachedComputer>{{listed.key, {"Desk", desk.address()}}}));
  app->close();
}

// The user looks at the picker: a link the system has no thread for shows
// the system's words as its status, and the next poll starts it again.
TEST_F(ViewingAppTest, ALinkWithoutAThreadShowsTheSystemsWordsAndTheNextPollStartsIt) {
  HostHarness desk;
  desk.platform->set_windows({mail_window()});
  desk.start();
  auto account = viewer_account();
  auto app = make_app(account, Settings{});
  start_viewing(*app);
  const std::string key = key_of(pavrel::testing::kHostComputer);
  refresh_viewing(*app, account->account_tag(), {{key, "Desk", {desk.address()}}}, {});
  app->viewing_refreshes.join();
  {
    ScriptedThreadStarts starts(ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    const PickerState refused = build_picker_state(*app);
    EXPECT_EQ(starts.refused(), 1u);
    ASSERT_EQ(refused.hosts.size(), 1u);
    EXPECT_EQ(refused.hosts[0].key, "key:" + key);
    EXPECT_EQ(refused.hosts[0].status, ScriptedThreadStarts::refusal().message());
    EXPECT_TRUE(refused.hosts[0].windows.empty());
  }
  const PickerState picker =
      poll_until(*app, [](const PickerState& p) { return p.hosts.size() == 1 && p.hosts[0].windows.size() == 1; });
  ASSERT_EQ(picker.hosts.size(), 1u);
  EXPECT_EQ(picker.hosts[0].status, "1 window");
  app->close();
}

// Portals the system has no thread for when viewing starts: the picker says
// so in the system's words, and opening a window tries them again.
TEST_F(ViewingAppTest, PortalsWithoutAThreadAreToldInThePickerAndTriedAgainAtTheNextOpen) {
  HostHarness desk;
  desk.platform->set_windows({mail_window()});
  desk.start();
  RecordingPortals portals;
  viewing_parts_.start_portals = portals.starter();
  auto account = viewer_account();
  auto app = make_app(account, Settings{});
  {
    ScriptedThreadStarts starts(ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    start_viewing(*app);
    EXPECT_EQ(starts.refused(), 1u);
  }
  EXPECT_EQ(portals.started(), 0u);
  const std::string key = key_of(pavrel::testing::kHostComputer);
  refresh_viewing(*app, account->account_tag(), {{key, "Desk", {desk.address()}}}, {});
  app->viewing_refreshes.join();
  const PickerState listed =
      poll_until(*app, [](const PickerState& p) { return p.hosts.size() == 1 && p.hosts[0].windows.size() == 1; });
  ASSERT_EQ(listed.hosts.size(), 1u);
  EXPECT_EQ(listed.message, ScriptedThreadStarts::refusal().message());

  open_computer_window(*app, "key:" + key, 7);
  EXPECT_EQ(portals.started(), 1u);
  ASSERT_EQ(portals.opened().size(), 1u);
  EXPECT_EQ(portals.opened()[0].first.id, 7u);
  EXPECT_EQ(build_picker_state(*app).message, std::nullopt);
  stop_viewing(*app);
  EXPECT_EQ(portals.running(), 0u);
  app->close();
}

}  // namespace
}  // namespace pavrel::app::testing::viewing_app_test
