// Account steps on a real account flow over a service held in memory: what
// each step passes on, which steps refresh and wake, the computer named by
// its key text; and the join prompt with the newcomer's name kept apart.
// The App keeps a sharing thread (start_thread): ThreadSanitizer runs these too.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <condition_variable>
#include <mutex>

#include "pavrel/app/account_steps.hpp"
#include "pavrel/app/app_command_bodies.hpp"
#include "pavrel/app/command_dispatcher.hpp"
#include "pavrel/app/join_prompt.hpp"
#include "pavrel/testing/memory_account_service.hpp"
#include "pavrel/testing/failing_secret_store.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/app/test_app.hpp"

namespace pavrel::app::account_steps_test {
namespace {

class AccountStepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto flow = AccountFlow::create(service_, store_, "Desk", "windows");
    ASSERT_TRUE(flow);
    made_ = testing::make_test_app(temp_.path() / "Pavrel", *flow);
  }
  App& app() { return *made_.app; }
  // Whether a worker pass was asked for since the last look.
  bool woken() {
    auto held = app().woken.lock();
    return std::exchange(held->woken, false);
  }
  void list(const Member& member) { app().listed.lock()->push_back(ListedComputer{std::nullopt, member, {}, 0, false}); }

  pavrel::testing::TempFolder temp_;
  std::shared_ptr<MemoryAccountService> service_ = std::make_shared<MemoryAccountService>();
  std::shared_ptr<pavrel::testing::FailingSecretStore> store_ =
      std::make_shared<pavrel::testing::FailingSecretStore>();
  testing::TestApp made_;
};

TEST_F(AccountStepsTest, SendCodeTrimsTheAddressAtItsEndsOnly) {
  service_->push({200, ""});
  const std::string typed = " \t\xe3\x80\x80\r\n a b@example.com \n\t\xe3\x80\x80";
  ASSERT_TRUE(run_account_step(app(), "send-code", typed, std::nullopt));
  const AccountStage stage = app().flow->stage();
  const auto* sent = stage.get_if<AccountStage::CodeSent>();
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->email, "a b@example.com");
  EXPECT_TRUE(woken());
}

TEST_F(AccountStepsTest, AnUnknownStepStillRefreshesAndWakes) {
  const auto result = run_account_step(app(), "Allow", std::string("id"), std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such step: Allow");
  EXPECT_TRUE(woken());
}

TEST_F(AccountStepsTest, AnEndedRequestAnswersTheFlowsTextAndLeavesTheJoinWindowOpen) {
  const auto result = run_account_step(app(), "allow", std::string("gone"), std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error(), "");
  EXPECT_NE(result.error().find(' '), std::string::npos) << result.error();
  EXPECT_TRUE(made_.shell->closed_windows().empty());
  EXPECT_TRUE(woken());
}

TEST_F(AccountStepsTest, RemoveAndConfirmNameAListedComputerByItsSigningKeyTextOnly) {
  Member other;
  other.sign.fill(7);
  other.noise.fill(9);
  other.name = "Laptop";
  const std::string sign = key_text(other.sign);
  for (const std::string& step : std::vector<std::string>{"remove", "confirm"}) {
    // Each refresh lists the computers afresh (none while signed out).
    app().listed.lock()->clear();
    list(other);
    for (const std::string& value : {key_text(other.noise), " " + sign, sign + " ", std::string(""), sign + "A"}) {
      SCOPED_TRACE(step + " " + value);
      const auto result = run_account_step(app(), step, value, std::nullopt);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), kNotListedText);
      EXPECT_FALSE(woken());
    }
    // The listed key is found even while this computer waits for nothing;
    // the flow then answers (signed out) with its own text.
    const auto found = find_listed_computer(app(), sign);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, other.sign);
    const auto result = run_account_step(app(), step, sign, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error(), kNotListedText);
    EXPECT_TRUE(woken());
  }
}

TEST(AccountStepsWithoutAFlowTest, EveryStepAnswersTheKeyTextAndNothingRuns) {
  pavrel::testing::TempFolder temp;
  auto made = testing::make_test_app(temp.path() / "Pavrel");
  for (const char* step : {"send-code", "remove", "nothing"}) {
    const auto result = run_account_step(*made.app, step, std::nullopt, std::nullopt);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kNoDeviceKeyText);
  }
  EXPECT_FALSE(made.app->woken.lock()->woken);
  EXPECT_FALSE(join_prompt(made.app->flow.get()));
}

// A service whose send-code waits until released; every other call finds
// it unreachable.
class HoldingService final : public AccountService {
 public:
  ServiceResult<void> send_code(std::string_view) override {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return {};
  }
  void wait_held(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_ == n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  ServiceResult<std::string> sign_in(std::string_view, std::string_view) override { return no(); }
  ServiceResult<void> register_device(std::string_view, const DeviceIdentity&, std::string_view,
                                      std::string_view) override {
    return no();
  }
  ServiceResult<AccountInfo> get_account(std::string_view) override { return no(); }
  ServiceResult<void> set_marketing(std::string_view, bool) override { return no(); }
  ServiceResult<Updates> get_updates(std::string_view, const std::optional<Hash32>&) override { return no(); }
  ServiceResult<Hash32> post_log_entry(std::string_view, const Entry&) override { return no(); }
  ServiceResult<JoinView> create_join(std::string_view) override { return no(); }
  ServiceResult<void> commit_join(std::string_view, std::string_view, const Key32&) override { return no(); }
  ServiceResult<void> send_join_nonce(std::string_view, std::string_view, const Key32&, const Key32&) override {
    return no();
  }
  ServiceResult<void> reveal_join_nonce(std::string_view, std::string_view, const Key32&) override { return no(); }
  ServiceResult<void> refuse_join(std::string_view, std::string_view) override { return no(); }
  ServiceResult<std::vector<Seen>> list_computers(std::string_view) override { return no(); }
  ServiceResult<void> report_addresses(std::string_view, std::optional<std::uint16_t>, const std::vector<std::string>&,
                                       bool, bool) override {
    return no();
  }
  ServiceResult<Ticket> get_web_ticket(std::string_view, const TicketRequest&) override { return no(); }
  ServiceResult<std::optional<std::uint64_t>> request_reset(std::string_view, const Entry&) override { return no(); }
  ServiceResult<void> cancel_reset(std::string_view) override { return no(); }
  ServiceResult<void> sign_out(std::string_view) override { return no(); }

 private:
  static std::unexpected<ServiceError> no() { return std::unexpected(ServiceError::unreachable()); }
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

// Two steps held on the service (the second behind the first in the flow)
// leave the pages' polls answered, with the app's own bodies.
TEST(AccountStepsOnThePoolTest, TheStatusAnswersWhileTwoStepsWaitOnTheService) {
  auto service = std::make_shared<HoldingService>();
  auto flow = AccountFlow::create(service, std::make_shared<pavrel::testing::FailingSecretStore>(), "Desk", "windows");
  ASSERT_TRUE(flow);
  pavrel::testing::TempFolder temp;
  auto made = testing::make_test_app(temp.path() / "Pavrel", *flow);
  auto bodies = make_app_command_bodies(made.app);
  const std::string page = std::string(kAppOrigin) + "/settings.html";

  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> answers;
  PageAnswer sink = [&](std::string text) {
    std::lock_guard lock(mutex);
    answers.push_back(std::move(text));
    answered.notify_all();
  };
  CommandPool pool;
  const char* step = R"({"id":1,"cmd":"account_step","args":{"step":"send-code","value":"a@b.c"}})";
  handle_page_message(page, step, bodies, pool, sink);
  service->wait_held(1);
  handle_page_message(page, R"({"id":2,"cmd":"account_step","args":{"step":"send-code","value":"a@b.c"}})", bodies,
                      pool, sink);
  handle_page_message(page, R"({"id":3,"cmd":"status"})", bodies, pool, sink);
  handle_page_message(page, R"({"id":4,"cmd":"picker_state"})", bodies, pool, sink);
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return answers.size() == 2; });
    std::sort(answers.begin(), answers.end());
    // The status reads the flow's stage without waiting for the steps' turn.
    EXPECT_TRUE(answers[0].starts_with("{\"id\":3,\"ok\":{\"chooses_windows\":false,")) << answers[0];
    EXPECT_NE(answers[0].find("\"account\":{\"stage\":\"signed-out\""), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1], "{\"id\":4,\"ok\":{\"hosts\":[],\"message\":\"Sign in to see your other computers.\"}}");
  }
  service->release();
  pool.close();
  EXPECT_EQ(answers.size(), 4u);
  made.app->close();
}

JoinRequest request(std::string id, std::string name, std::optional<std::string> code) {
  JoinRequest r;
  r.id = std::move(id);
  r.newcomer.name = std::move(name);
  r.code = std::move(code);
  return r;
}

TEST(JoinPromptTest, TheFirstRequestWhoseCodeIsShownIsOffered) {
  EXPECT_FALSE(first_shown_prompt({}));
  EXPECT_FALSE(first_shown_prompt({request("a", "One", std::nullopt)}));
  const auto prompt = first_shown_prompt({request("a", "One", std::nullopt), request("b", "Two", "123456"),
                                          request("c", "Three", "654321")});
  ASSERT_TRUE(prompt);
  EXPECT_EQ(*prompt, (JoinPrompt{"b", "Two wants to join your computers. Check that it shows 123456.", "Allow",
                                 "Don't allow"}));
  EXPECT_EQ(join_prompt_json(*prompt).dump(),
            "{\"id\":\"b\",\"line\":\"Two wants to join your computers. Check that it shows 123456.\","
            "\"allow\":\"Allow\",\"refuse\":\"Don't allow\"}");
}

TEST(JoinPromptTest, ANameWithADirectionalMarkIsKeptApartFromTheCode) {
  const std::string fsi = "\xE2\x81\xA8";
  const std::string pdi = "\xE2\x81\xA9";
  const std::string rlo = "\xE2\x80\xAE";
  struct Row {
    std::string name;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"Laptop", "Laptop"},
      {"caf\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "caf\xC3\xA9 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},
      {"Evil" + rlo, fsi + "Evil" + rlo + pdi},
      {"a\xD8\x9C", fsi + "a\xD8\x9C" + pdi},
      {"a\xE2\x80\x8E", fsi + "a\xE2\x80\x8E" + pdi},
      {"a\xE2\x80\xAA", fsi + "a\xE2\x80\xAA" + pdi},
      {"a\xE2\x81\xA6", fsi + "a\xE2\x81\xA6" + pdi + pdi},
      // A pop in the name cannot close the isolate around it.
      {"x" + pdi + rlo, fsi + fsi + "x" + pdi + rlo + pdi + pdi},
  };
  for (const auto& row : rows) EXPECT_EQ(isolated_name(row.name), row.shown) << row.name;
  EXPECT_EQ(make_join_prompt(request("r", "Evil" + rlo, "123456")).line,
            fsi + "Evil" + rlo + pdi + " wants to join your computers. Check that it shows 123456.");
}

}  // namespace
}  // namespace pavrel::app::account_steps_test
