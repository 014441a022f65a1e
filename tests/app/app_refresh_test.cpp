// The worker loop and the account refresh over a real account flow and the
// fake account service: following sign-in and sign-out, the reach report,
// the worker's waits on a manual clock and its wakes.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/app/app_fixture.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/fake_account_service.hpp"
#include "pavrel/app/account_refresh.hpp"
#include "pavrel/app/worker.hpp"
#include "pavrel/core/account/service/account_service_client.hpp"

namespace pavrel::app::testing::app_refresh_test {
namespace {

constexpr std::chrono::seconds kPatience{60};

class AppRefreshTest : public AppFixture {
 protected:
  std::shared_ptr<AccountFlow> make_flow(const std::string& name = "Desk") {
    auto made = AccountFlow::create(
        AccountServiceClient::create(service_.base_url(),
                                     {std::chrono::seconds(10), pavrel::testing::loopback_certificate().certificate_pem}),
        std::make_shared<MemorySecretStore>(), name, "windows", flow_clock_);
    EXPECT_TRUE(made.has_value());
    return made.value_or(nullptr);
  }
  void sign_in(AccountFlow& flow, const std::string& email = "desk@example.test") {
    ASSERT_TRUE(flow.send_code(email, false));
    ASSERT_TRUE(flow.enter_code(service_.code_for(email).value_or("")));
    ASSERT_TRUE(flow.stage().is<AccountStage::OnAccount>());
  }
  // A flow on an account where another computer, "Laptop", asks to join
  // and its code already shows here; none when a step failed.
  std::shared_ptr<AccountFlow> flow_with_join_request() {
    auto flow = make_flow();
    sign_in(*flow, "pair@example.test");
    auto laptop = make_flow("Laptop");
    if (::testing::Test::HasFatalFailure()) return nullptr;
    EXPECT_TRUE(laptop->send_code("pair@example.test", false));
    EXPECT_TRUE(laptop->enter_code(service_.code_for("pair@example.test").value_or("")));
    EXPECT_TRUE(laptop->stage().is<AccountStage::Waiting>());
    // Commit, nonce, reveal: the code shows on this computer.
    EXPECT_TRUE(flow->tick());
    EXPECT_TRUE(laptop->tick());
    EXPECT_TRUE(flow->tick());
    const auto requests = flow->join_requests();
    if (requests.size() != 1 || !requests.front().code) {
      ADD_FAILURE() << "no request to join with its code shown";
      return nullptr;
    }
    return flow;
  }
  std::size_t count(const std::string& line) const {
    const auto lines = log_lines();
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
  }
  std::vector<pavrel::testing::RecordedRequest> address_reports() const {
    std::vector<pavrel::testing::RecordedRequest> out;
    for (const auto& r : service_.requests()) {
      if (r.method == "PUT" && r.target == "/api/v1/addresses") out.push_back(r);
    }
    return out;
  }
  // Until the worker sleeps on the manual clock again; a bounded wait for
  // the worker thread, which has nothing else to wait for.
  bool worker_asleep(std::size_t posts) {
    const auto give_up = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < give_up) {
      if (shell_->posts() >= posts && manual_->waiting() == 1) return true;
      std::this_thread::yield();
    }
    return false;
  }

  pavrel::testing::FakeAccountService service_;
  std::shared_ptr<ManualClock> flow_clock_ = std::make_shared<ManualClock>(1'800'000'000);
  std::shared_ptr<ManualClock> manual_ = std::make_shared<ManualClock>(1'800'000'000);
};

TEST_F(AppRefreshTest, SigningInAndOutIsFollowedOnceRestartingSharingAndViewing) {
  auto flow = make_flow();
  auto app = make_app(nullptr, Settings{}, flow);
  refresh(*app);
  EXPECT_EQ(log_lines(), std::vector<std::string>{});
  EXPECT_FALSE(app->viewing.lock()->has_value());

  sign_in(*flow);
  std::vector<std::thread> both;
  for (int i = 0; i < 2; ++i) both.emplace_back([&] { refresh(*app); });
  for (auto& t : both) t.join();
  EXPECT_EQ(count("On the account"), 1u);
  ASSERT_TRUE(shell_->wait_for([&] { return state().is<HostState::On>(); }));
  EXPECT_EQ(app->account(), flow->stage().get_if<AccountStage::OnAccount>()->handle);
  {
    auto viewing = app->viewing.lock();
    ASSERT_TRUE(viewing->has_value());
    EXPECT_EQ((*viewing)->account(), app->account());
  }
  EXPECT_EQ(app->listed.lock()->size(), 1u);

  // An equal handle that is another object is another account.
  auto same = app->account();
  *app->account_handle.lock() =
      AccountHandle::create(same->identity(), same->log(), same->confirmed_head(), {}, {});
  refresh(*app);
  EXPECT_EQ(count("On the account"), 2u);

  ASSERT_TRUE(flow->sign_out());
  refresh(*app);
  EXPECT_EQ(count("Signed out of the account"), 1u);
  ASSERT_TRUE(shell_->wait_for([&] { return state().is<HostState::SignedOut>(); }));
  EXPECT_FALSE(app->viewing.lock()->has_value());
  EXPECT_TRUE(app->listed.lock()->empty());
  app->close();
  EXPECT_EQ(count("Stopped sharing: The account Desk is on changed, so sharing started again."), 2u);
}

TEST_F(AppRefreshTest, TheReachReportGathersAddressesOnlyWhenListeningOrOthersCanBeReached) {
  auto flow = make_flow();
  sign_in(*flow);
  Settings off;
  off.sharing = false;
  auto app = make_app(flow->stage().get_if<AccountStage::OnAccount>()->handle, off, flow);
  refresh(*app);
  EXPECT_EQ(addresses_gathered_, 0);
  for (const auto& r : address_reports()) EXPECT_EQ(r.body.find("192.0.2.7"), std::string::npos);

  app->settings.lock()->sharing = true;
  start_sharing(*app, "");
  const HostState now = state();
  ASSERT_TRUE(now.is<HostState::On>());
  const std::uint16_t port = now.get_if<HostState::On>()->port;
  service_.clear_requests();
  refresh(*app);
  EXPECT_EQ(addresses_gathered_, 1);
  const auto reports = address_reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].body.find("192.0.2.7"), std::string::npos) << reports[0].body;
  EXPECT_NE(reports[0].body.find(std::to_string(port)), std::string::npos) << reports[0].body;

  // A report the service refuses is logged and the refresh goes on.
  // The same report again is sent only after the repeat time.
  flow_clock_->advance(std::chrono::seconds(kReportRepeatSeconds + 1));
  service_.script("PUT", "/api/v1/addresses", pavrel::testing::Fault::reply(503, ""));
  refresh(*app);
  EXPECT_EQ(count("Couldn't say where this computer can be reached: " + ServiceError::unreachable().text()), 1u);
  EXPECT_EQ(app->listed.lock()->size(), 1u);
}

TEST_F(AppRefreshTest, TheWorkerWaitsSixtySecondsOrFiveWhileACodeIsSentAndIsWokenOnce) {
  clock_ = manual_;
  auto flow = make_flow();
  auto app = make_app(nullptr, Settings{}, flow);
  app->start_worker();
  ASSERT_TRUE(worker_asleep(1));
  manual_->advance(kLongWait - std::chrono::seconds(1));
  ASSERT_TRUE(worker_asleep(1));
  EXPECT_EQ(shell_->posts(), 1u);
  manual_->advance(std::chrono::seconds(1));
  ASSERT_TRUE(worker_asleep(2));

  ASSERT_TRUE(flow->send_code("code@example.test", false));
  app->wake();
  ASSERT_TRUE(worker_asleep(3));
  manual_->advance(kShortWait);
  ASSERT_TRUE(worker_asleep(4));

  // Several wakes while a pass is inside the refresh give one more pass.
  std::mutex mutex;
  std::condition_variable changed;
  bool inside = false, go = false;
  shell_->on_post([&] {
    std::unique_lock held(mutex);
    if (go) return;
    inside = true;
    changed.notify_all();
    changed.wait(held, [&] { return go; });
  });
  app->wake();
  {
    std::unique_lock held(mutex);
    ASSERT_TRUE(changed.wait_for(held, kPatience, [&] { return inside; }));
  }
  app->wake();
  app->wake();
  app->wake();
  {
    std::lock_guard held(mutex);
    go = true;
  }
  changed.notify_all();
  ASSERT_TRUE(worker_asleep(6));
  EXPECT_EQ(shell_->posts(), 6u);
  app->close();
  EXPECT_EQ(shell_->posts(), 6u);
}

TEST_F(AppRefreshTest, AnUnreachableServiceIsKeptAsTheProblemUntilATickSucceeds) {
  clock_ = manual_;
  auto flow = make_flow();
  sign_in(*flow);
  auto app = make_app(flow->stage().get_if<AccountStage::OnAccount>()->handle, Settings{}, flow);
  service_.script("GET", "/api/v1/updates", pavrel::testing::Fault::reply(503, ""));
  app->start_worker();
  ASSERT_TRUE(worker_asleep(1));
  EXPECT_EQ(*app->problem.lock(), ServiceError::unreachable());
  app->wake();
  ASSERT_TRUE(worker_asleep(2));
  EXPECT_EQ(*app->problem.lock(), std::nullopt);
}

// A close asked while the tick waits for the service (unreachable, say)
// ends the worker as soon as the tick returns: no refresh follows, so no
// second call to the service makes the quit wait once more.
TEST_F(AppRefreshTest, ACloseDuringTheTickEndsTheWorkerBeforeTheRefresh) {
  clock_ = manual_;
  auto flow = make_flow();
  sign_in(*flow);
  auto app = make_app(flow->stage().get_if<AccountStage::OnAccount>()->handle, Settings{}, flow);
  service_.clear_requests();
  service_.script("GET", "/api/v1/updates", pavrel::testing::Fault::hold());
  app->start_worker();
  ASSERT_TRUE(service_.wait_for_requests("/api/v1/updates", 1, kPatience));
  std::thread closing([&] { app->close(); });
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (!app->woken.lock()->closing && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_TRUE(app->woken.lock()->closing);
  service_.release_held();
  closing.join();
  EXPECT_EQ(shell_->posts(), 0u);
  EXPECT_TRUE(address_reports().empty());
}

// A request to join whose code already shows when the setup hook runs is
// offered by the tray's first menu, not only after the first refresh.
TEST_F(AppRefreshTest, ARequestKnownAtTheSetupIsInTheFirstTrayMenu) {
  auto flow = flow_with_join_request();
  ASSERT_NE(flow, nullptr);
  auto app = make_app(flow->stage().get_if<AccountStage::OnAccount>()->handle, Settings{}, flow);
  const PreparedApp prepared{app, app->shell, true, true};
  ASSERT_TRUE(setup_app(prepared, shell_));
  const auto menu = shell_->tray_made_menu();
  ASSERT_GE(menu.size(), 2u);
  EXPECT_EQ(menu[0].id, "join");
  EXPECT_EQ(menu[0].text, "Laptop Wants to Join\u2026");
  EXPECT_TRUE(menu[0] == (TrayMenuItem{TrayMenuItem::Kind::item, "join", "Laptop Wants to Join\u2026", false, true}));
  EXPECT_TRUE(menu[1].kind == TrayMenuItem::Kind::separator);
}

// Every tray refresh that the host's status asks for (a start of sharing,
// a viewer coming and going, the stop of the quit) keeps a request to join
// in the menu, as the account refreshes do. No worker runs here, so each
// menu is one that those sources' refreshes built.
TEST_F(AppRefreshTest, TheJoinEntryStaysThroughEveryRefreshTheHostsStatusAsksFor) {
  auto flow = flow_with_join_request();
  ASSERT_NE(flow, nullptr);
  // The host is on the harness's account, so that its test viewers are let
  // in; the requests to join are the flow's.
  auto app = make_app(harness_account(), Settings{}, flow);
  ASSERT_TRUE(shell_->create_tray(status(), {}));
  std::unique_ptr<pavrel::testing::TestViewer> viewer;
  auto port = [&] {
    const HostState now = state();
    const auto* on = now.get_if<HostState::On>();
    return on ? on->port : std::uint16_t{0};
  };
  struct Row {
    std::string source;
    std::function<void()> cause;
    std::size_t refreshes;  // the tray refreshes the source posts
    std::string tooltip;    // what the last of them shows
  };
  const std::vector<Row> rows = {
      // Each start stops first: two refreshes.
      {"sharing starts", [&] { start_sharing(*app, ""); }, 2, "Pavrel: sharing"},
      {"sharing starts again on its thread", [&] { restart_sharing(*app, "again"); }, 2, "Pavrel: sharing"},
      {"a viewer connects",
       [&] {
         auto connected = pavrel::testing::TestViewer::connect(Address{"127.0.0.1", port()});
         ASSERT_TRUE(connected.has_value());
         viewer = std::move(*connected);
       },
       1, "Pavrel: sharing, Viewer connected"},
      {"the viewer leaves", [&] { viewer.reset(); }, 1, "Pavrel: sharing"},
      {"the quit stops the slot",
       [&] {
         quit(*app);
         ASSERT_EQ(shell_->wait_exit(), 0);
       },
       1, "Pavrel: not sharing"},
  };
  const TrayMenuItem join{TrayMenuItem::Kind::item, "join", "Laptop Wants to Join\u2026", false, true};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    const std::size_t before = shell_->posts();
    const std::size_t menus_before = shell_->tray_menus().size();
    row.cause();
    ASSERT_TRUE(shell_->wait_posts(before + row.refreshes));
    EXPECT_EQ(shell_->tray_tooltips().back(), row.tooltip);
    const auto menus = shell_->tray_menus();
    ASSERT_GE(menus.size(), menus_before + row.refreshes);
    for (std::size_t i = menus_before; i < menus.size(); ++i) {
      ASSERT_GE(menus[i].size(), 2u);
      EXPECT_TRUE(menus[i][0] == join) << "refresh " << i << ": " << menus[i][0].text;
      EXPECT_TRUE(menus[i][1].kind == TrayMenuItem::Kind::separator);
    }
  }
  app->close();
}

}  // namespace
}  // namespace pavrel::app::testing::app_refresh_test
