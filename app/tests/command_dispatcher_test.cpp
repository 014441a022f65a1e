// Page messages from the envelope to the answer: what is dropped, what is
// refused and with which text, what reaches which body with which
// arguments; once with bodies that record, once with the app's own. And
// the pool: steps that wait leave the status served. The pool's threads
// (start_thread) and the App's make these tests run under ThreadSanitizer too.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "pavrel/app/app_command_bodies.hpp"
#include "pavrel/app/command_dispatcher.hpp"
#include "pavrel/testing/app/null_bodies.hpp"
#include "pavrel/testing/temp_folder.hpp"
#include "pavrel/testing/app/test_app.hpp"

namespace pavrel::app::command_dispatcher_test {
namespace {

// Keeps one line per body run: its name and the arguments it was given.
class RecordingBodies final : public CommandBodies {
 public:
  CommandAnswer status() override { return note("status"); }
  CommandAnswer picker_state() override { return note("picker_state"); }
  CommandAnswer choose_windows() override { return note("choose_windows"); }
  CommandAnswer show_help(std::optional<std::string> topic) override {
    return note("show_help " + topic.value_or("(none)"));
  }
  CommandAnswer account_step(std::string step, std::optional<std::string> value,
                             std::optional<bool> marketing) override {
    return note("account_step " + step + " " + value.value_or("(none)") + " " +
                (marketing ? (*marketing ? "true" : "false") : "(none)"));
  }
  CommandAnswer set_sharing(bool on) override { return note(std::string("set_sharing ") + (on ? "true" : "false")); }
  CommandAnswer set_swap(bool on) override { return note(std::string("set_swap ") + (on ? "true" : "false")); }
  CommandAnswer set_allow_web(bool on) override {
    return note(std::string("set_allow_web ") + (on ? "true" : "false"));
  }
  CommandAnswer set_stay_awake(bool on) override {
    return note(std::string("set_stay_awake ") + (on ? "true" : "false"));
  }
  CommandAnswer set_start_at_sign_in(bool on) override {
    return note(std::string("set_start_at_sign_in ") + (on ? "true" : "false"));
  }
  CommandAnswer open_window(std::string key, std::uint32_t window) override {
    return note("open_window " + key + " " + std::to_string(window));
  }
  CommandAnswer join_request() override { return note("join_request"); }
  CommandAnswer close_join() override { return note("close_join"); }
  CommandAnswer show_settings() override { return note("show_settings"); }
  CommandAnswer open_privacy() override { return note("open_privacy"); }
  CommandAnswer quit_app() override { return note("quit_app"); }

  std::vector<std::string> runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  CommandAnswer note(std::string line) {
    std::lock_guard lock(mutex_);
    runs_.push_back(std::move(line));
    return ResultJson(nullptr);
  }
  std::mutex mutex_;
  std::vector<std::string> runs_;
};

const std::string kSettingsPage = std::string(kAppOrigin) + "/settings.html";

// The answers to one message, every task of the pool run.
std::vector<std::string> answers_to(std::string_view message, const std::shared_ptr<CommandBodies>& bodies,
                                    std::string_view source = kSettingsPage) {
  testing::PageAnswers answers;
  CommandPool pool;
  handle_page_message(source, message, bodies, pool, answers.sink());
  pool.close();
  return answers.texts;
}

std::string ok(int id, const std::string& value = "null") {
  return "{\"id\":" + std::to_string(id) + ",\"ok\":" + value + "}";
}
std::string err(int id, const std::string& text_json) {
  return "{\"id\":" + std::to_string(id) + ",\"err\":" + text_json + "}";
}

struct Row {
  std::string message;
  std::vector<std::string> answers;  // empty: dropped
  std::vector<std::string> runs;     // the recording bodies' lines
  std::optional<std::vector<std::string>> real_answers = std::nullopt;  // when the app's bodies answer otherwise
  std::string source = kSettingsPage;
};

std::vector<Row> rows() {
  const std::string big = "{\"id\":1,\"cmd\":\"system\",\"args\":{\"pad\":\"" + std::string(64 * 1024, 'a') + "\"}}";
  // A message nested `levels` deep, one value at the bottom.
  const auto nested = [](std::size_t levels) {
    return "{\"id\":6,\"cmd\":\"system\",\"args\":{\"pad\":" + std::string(levels - 2, '[') + "1" +
           std::string(levels - 2, ']') + "}}";
  };
  const std::string no_key =
      "\"Pavrel can't read this computer's key, so it can't connect. Quit Pavrel and open it again.\"";
  return {
      // Dropped: nothing answers, nothing runs.
      {big, {}, {}},
      {"not json", {}, {}},
      {"[1]", {}, {}},
      {"7", {}, {}},
      {"{\"cmd\":\"system\"}", {}, {}},
      {"{\"id\":\"1\",\"cmd\":\"system\"}", {}, {}},
      {"{\"id\":1.5,\"cmd\":\"system\"}", {}, {}},
      {"{\"id\":-1,\"cmd\":\"system\"}", {}, {}},
      {"{\"id\":9007199254740992,\"cmd\":\"system\"}", {}, {}},
      {"{\"id\":1,\"id\":2,\"cmd\":\"system\"}", {}, {}},
      {"{\"id\":1,\"cmd\":\"set_sharing\",\"args\":{\"on\":true,\"on\":false}}", {}, {}},
      {std::string("{\"id\":1,\"cmd\":\"system\"}\0", 25), {}, {}},
      {nested(65), {}, {}},
      {"{\"id\":1,\"cmd\":\"system\",\"args\":{\"pad\":[{\"a\":1,\"a\":1}]}}", {}, {}},
      {"{\"id\":1,\"cmd\":\"system\"}", {}, {}, std::nullopt, "https://pavrel.invalid.example/"},
      {"{\"id\":1,\"cmd\":\"system\"}", {}, {}, std::nullopt, "http://pavrel.invalid/"},
      {"{\"id\":1,\"cmd\":\"system\"}", {}, {}, std::nullopt, ""},
      // The largest id, the app's origin itself.
      {"{\"id\":9007199254740991,\"cmd\":\"system\"}", {"{\"id\":9007199254740991,\"ok\":\"windows\"}"}, {}, std::nullopt,
       std::string(kAppOrigin)},
      // The envelope's own faults, answered.
      {"{\"id\":2,\"cmd\":5}", {err(2, "\"invalid type: integer `5`, expected a string\"")}, {}},
      {"{\"id\":2}", {err(2, "\"missing field `cmd`\"")}, {}},
      {"{\"id\":2,\"cmd\":\"system\",\"args\":[]}", {err(2, "\"invalid type: sequence, expected a map\"")}, {}},
      {"{\"id\":2,\"cmd\":\"system\",\"args\":\"x\"}", {err(2, "\"invalid type: string \\\"x\\\", expected a map\"")},
       {}},
      // Names, matched byte for byte.
      {"{\"id\":3,\"cmd\":\"Status\"}", {err(3, "\"Command Status not found\"")}, {}},
      {"{\"id\":3,\"cmd\":\"status \"}", {err(3, "\"Command status  not found\"")}, {}},
      {"{\"id\":3,\"cmd\":\"\"}", {err(3, "\"Command  not found\"")}, {}},
      {"{\"id\":3,\"cmd\":\"status\\u0000\"}", {err(3, "\"Command status\\u0000 not found\"")}, {}},
      {"{\"id\":3,\"cmd\":\"\\udcff\"}", {}, {}},
      // Arguments.
      {"{\"id\":4,\"cmd\":\"set_sharing\",\"args\":{}}", {err(4, "\"command set_sharing missing required key on\"")},
       {}},
      {"{\"id\":4,\"cmd\":\"set_sharing\"}", {err(4, "\"command set_sharing missing required key on\"")}, {}},
      {"{\"id\":4,\"cmd\":\"set_sharing\",\"args\":{\"on\":\"true\"}}",
       {err(4, "\"invalid args `on` for command `set_sharing`: invalid type: string \\\"true\\\", expected a boolean\"")},
       {}},
      {"{\"id\":4,\"cmd\":\"set_sharing\",\"args\":{\"on\":null}}",
       {err(4, "\"invalid args `on` for command `set_sharing`: invalid type: null, expected a boolean\"")}, {}},
      {"{\"id\":4,\"cmd\":\"open_window\",\"args\":{\"key\":\"k\",\"window\":-1}}",
       {err(4, "\"invalid args `window` for command `open_window`: invalid value: integer `-1`, expected u32\"")}, {}},
      {"{\"id\":4,\"cmd\":\"open_window\",\"args\":{\"key\":\"k\",\"window\":1.5}}",
       {err(4, "\"invalid args `window` for command `open_window`: invalid type: floating point `1.5`, expected u32\"")},
       {}},
      {"{\"id\":4,\"cmd\":\"open_window\",\"args\":{\"key\":\"k\",\"window\":4294967296}}",
       {err(4,
            "\"invalid args `window` for command `open_window`: invalid value: integer `4294967296`, expected u32\"")},
       {}},
      // The first bad argument in the table's order.
      {"{\"id\":4,\"cmd\":\"open_window\",\"args\":{\"window\":-1,\"key\":2}}",
       {err(4, "\"invalid args `key` for command `open_window`: invalid type: integer `2`, expected a string\"")}, {}},
      {"{\"id\":4,\"cmd\":\"account_step\",\"args\":{\"marketing\":1,\"value\":2}}",
       {err(4, "\"command account_step missing required key step\"")}, {}},
      {"{\"id\":4,\"cmd\":\"account_step\",\"args\":{\"step\":\"code\",\"marketing\":1,\"value\":2}}",
       {err(4, "\"invalid args `value` for command `account_step`: invalid type: integer `2`, expected a string\"")},
       {}},
      // Accepted.
      {"{\"id\":5,\"cmd\":\"open_window\",\"args\":{\"key\":\"k\",\"window\":4294967295,\"extra\":[1]}}", {ok(5)},
       {"open_window k 4294967295"}},
      {"{\"id\":5,\"cmd\":\"show_help\",\"args\":{\"topic\":null}}", {ok(5)}, {"show_help (none)"}},
      {"{\"id\":5,\"cmd\":\"show_help\",\"args\":null}", {ok(5)}, {"show_help (none)"}},
      {"{\"id\":5,\"cmd\":\"show_help\",\"args\":{\"topic\":\"web\"}}", {ok(5)}, {"show_help web"}},
      {"{\"id\":5,\"cmd\":\"account_step\",\"args\":{\"step\":\"cancel\"}}", {ok(5)},
       {"account_step cancel (none) (none)"}, std::vector<std::string>{err(5, no_key)}},
      {"{\"id\":5,\"cmd\":\"system\",\"args\":{\"on\":5}}", {ok(5, "\"windows\"")}, {}},
      {nested(64), {ok(6, "\"windows\"")}, {}},
      {"{\"id\":0,\"cmd\":\"has_tray\"}", {ok(0, "true")}, {}},
      {"{\"id\":5,\"cmd\":\"set_swap\",\"args\":{\"on\":false}}", {ok(5)}, {"set_swap false"}},
      {"{\"id\":5,\"cmd\":\"join_request\"}", {ok(5)}, {"join_request"}},
      {"{\"id\":5,\"cmd\":\"close_join\"}", {ok(5)}, {"close_join"}},
      // The app's own status: the swap set above, no account flow.
      {"{\"id\":5,\"cmd\":\"status\"}", {ok(5)}, {"status"},
       std::vector<std::string>{ok(5,
                                   "{\"chooses_windows\":false,\"shared\":\"\",\"sharing\":\"off\",\"wants_sharing\":true,"
                                   "\"reachable\":null,\"problem\":null,\"viewers\":[],\"signed_in\":false,\"account\":null,"
                                   "\"account_problem\":\"Pavrel can't read this computer's key, so it can't connect. Quit "
                                   "Pavrel and open it again.\",\"swap\":false,\"start_at_sign_in\":false,\"allow_web\":false,"
                                   "\"stay_awake\":false,\"shares\":true}")}},
      {"{\"id\":5,\"cmd\":\"picker_state\"}", {ok(5)}, {"picker_state"},
       std::vector<std::string>{ok(5, "{\"hosts\":[],\"message\":\"Sign in to see your other computers.\"}")}},
      {"{\"id\":5,\"cmd\":\"choose_windows\"}", {ok(5)}, {"choose_windows"}},
      {"{\"id\":5,\"cmd\":\"show_settings\"}", {ok(5)}, {"show_settings"}},
      {"{\"id\":5,\"cmd\":\"open_privacy\"}", {ok(5)}, {"open_privacy"}},
  };
}

TEST(CommandDispatcherTest, EachMessageIsDroppedRefusedOrRunWithRecordingBodies) {
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.message.substr(0, 120) + " from " + row.source);
    auto bodies = std::make_shared<RecordingBodies>();
    EXPECT_EQ(answers_to(row.message, bodies, row.source), row.answers);
    EXPECT_EQ(bodies->runs(), row.runs);
  }
}

TEST(CommandDispatcherTest, TheSameMessagesWithTheAppsOwnBodies) {
  pavrel::testing::TempFolder temp;
  auto made = testing::make_test_app(temp.path() / "Pavrel");
  auto bodies = make_app_command_bodies(made.app);
  for (const auto& row : rows()) {
    SCOPED_TRACE(row.message.substr(0, 120) + " from " + row.source);
    EXPECT_EQ(answers_to(row.message, bodies, row.source), row.real_answers.value_or(row.answers));
  }
  // open_window signed out does nothing; the swap was written.
  EXPECT_FALSE(made.app->viewing.lock()->has_value());
  EXPECT_FALSE(made.app->settings.lock()->swap_command_and_control);
  made.app->close();
}

// Every name the pages may call, what reaches the recording bodies and what
// the page gets: each name runs its own body and no other, so a name whose
// row lent it another's body (the quit, say) shows here. With the pool
// closed, the five that run as its tasks answer the pool's failure and run
// nothing, while the others still run at once.
TEST(CommandDispatcherTest, EveryNameRunsItsOwnBodyAndNoOtherAtOnceOrAsATask) {
  struct Row {
    std::string_view name;
    std::vector<std::string> runs;
    std::string answer;
    bool task;
  };
  const std::vector<Row> rows = {
      {"status", {"status"}, ok(7), true},
      {"picker_state", {"picker_state"}, ok(7), true},
      {"choose_windows", {"choose_windows"}, ok(7), true},
      {"show_help", {"show_help t"}, ok(7), true},
      {"account_step", {"account_step s v false"}, ok(7), true},
      {"system", {}, ok(7, "\"windows\""), false},
      {"has_tray", {}, ok(7, "true"), false},
      {"set_sharing", {"set_sharing true"}, ok(7), false},
      {"set_swap", {"set_swap true"}, ok(7), false},
      {"set_allow_web", {"set_allow_web true"}, ok(7), false},
      {"set_stay_awake", {"set_stay_awake true"}, ok(7), false},
      {"set_start_at_sign_in", {"set_start_at_sign_in true"}, ok(7), false},
      {"open_window", {"open_window k 1"}, ok(7), false},
      {"join_request", {"join_request"}, ok(7), false},
      {"close_join", {"close_join"}, ok(7), false},
      {"show_settings", {"show_settings"}, ok(7), false},
      {"open_privacy", {"open_privacy"}, ok(7), false},
      {"quit_app", {"quit_app"}, ok(7), false},
  };
  const JsonValue args = JsonValue::parse(
      R"({"on":true,"key":"k","window":1,"step":"s","value":"v","marketing":false,"topic":"t"})");
  // The table holds exactly these names, each once.
  std::vector<std::string_view> names;
  for (const Command& command : command_table()) names.push_back(command.name);
  std::vector<std::string_view> expected;
  for (const Row& row : rows) expected.push_back(row.name);
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name));
    for (const bool pool_open : {true, false}) {
      auto bodies = std::make_shared<RecordingBodies>();
      CommandPool pool;
      if (!pool_open) pool.close();
      testing::PageAnswers answers;
      EXPECT_TRUE(dispatch_command(PageCall{7, std::string(row.name), args}, bodies, pool, answers.sink()));
      pool.close();
      const bool refused = row.task && !pool_open;
      EXPECT_EQ(answers.texts, std::vector<std::string>{refused ? err(7, "\"Pavrel couldn't do that.\"") : row.answer});
      EXPECT_EQ(bodies->runs(), refused ? std::vector<std::string>{} : row.runs);
    }
  }
  for (const std::string_view other : {"nothing", "Status", "quit_app ", "quit", ""}) {
    EXPECT_EQ(find_command(other), nullptr) << other;
    auto bodies = std::make_shared<RecordingBodies>();
    CommandPool pool;
    testing::PageAnswers answers;
    EXPECT_FALSE(dispatch_command(PageCall{8, std::string(other), args}, bodies, pool, answers.sink()));
    pool.close();
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_TRUE(bodies->runs().empty());
  }
}

// Two account steps held on their way to the service still leave the
// status and the picker answered.
class HeldSteps final : public testing::NullBodies {
 public:
  CommandAnswer status() override { return ResultJson("status"); }
  CommandAnswer picker_state() override { return ResultJson("picker"); }
  CommandAnswer account_step(std::string, std::optional<std::string>, std::optional<bool>) override {
    std::unique_lock lock(mutex_);
    ++held_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return ResultJson(nullptr);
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

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
};

TEST(CommandDispatcherTest, TwoHeldStepsLeaveTheStatusAndThePickerServed) {
  auto bodies = std::make_shared<HeldSteps>();
  CommandPool pool;
  std::mutex mutex;
  std::condition_variable answered;
  std::vector<std::string> texts;
  PageAnswer sink = [&](std::string text) {
    std::lock_guard lock(mutex);
    texts.push_back(std::move(text));
    answered.notify_all();
  };
  handle_page_message(kSettingsPage, R"({"id":1,"cmd":"account_step","args":{"step":"code"}})", bodies, pool, sink);
  handle_page_message(kSettingsPage, R"({"id":2,"cmd":"account_step","args":{"step":"code"}})", bodies, pool, sink);
  bodies->wait_held(2);
  handle_page_message(kSettingsPage, R"({"id":3,"cmd":"status"})", bodies, pool, sink);
  handle_page_message(kSettingsPage, R"({"id":4,"cmd":"picker_state"})", bodies, pool, sink);
  {
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return texts.size() == 2; });
    // Two free threads: either may answer first.
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{ok(3, "\"status\""), ok(4, "\"picker\"")}));
  }
  bodies->release();
  pool.close();
  EXPECT_EQ(texts.size(), 4u);
}

}  // namespace
}  // namespace pavrel::app::command_dispatcher_test
