// The bridge as a window's page meets it: only the app's origin and
// messages up to 64 KiB reach the dispatcher; each call is answered once,
// even fifty at a time through the pool (its threads make this a
// ThreadSanitizer test); events go out as {"event","payload"}.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "pavrel/app/page_bridge.hpp"
#include "pavrel/testing/app/null_bodies.hpp"

namespace pavrel::app::page_bridge_test {
namespace {

// Every body answers its own name; show_help fails with its topic.
class NamingBodies final : public testing::NullBodies {
 public:
  CommandAnswer status() override { return ResultJson("status"); }
  CommandAnswer picker_state() override { return ResultJson("picker_state"); }
  CommandAnswer choose_windows() override { return ResultJson("choose_windows"); }
  CommandAnswer show_help(std::optional<std::string> topic) override {
    return std::unexpected(topic.value_or("no topic"));
  }
  CommandAnswer account_step(std::string, std::optional<std::string>, std::optional<bool>) override {
    return ResultJson("account_step");
  }
};

const std::string kPage = std::string(kAppOrigin) + "/index.html";

std::string call(int id, std::string_view cmd, std::string_view args = "{}") {
  return "{\"id\":" + std::to_string(id) + ",\"cmd\":\"" + std::string(cmd) + "\",\"args\":" + std::string(args) + "}";
}

// A status call padded with spaces to exactly the size.
std::string padded_call(std::size_t size) {
  std::string text = call(1, "system");
  text.insert(1, size - text.size(), ' ');
  return text;
}

TEST(PageBridgeTest, WhatReachesTheDispatcher) {
  struct Row {
    std::string name;
    std::string source;
    std::string message;
    std::vector<std::string> answers;
  };
  const Row rows[] = {
      {"own page", kPage, call(3, "system"), {"{\"id\":3,\"ok\":\"windows\"}"}},
      {"a frame of another origin", "https://example.com/index.html", call(3, "system"), {}},
      {"an origin that only begins like ours", "https://pavrel.invalid.example.com/", call(3, "system"), {}},
      {"plain http", "http://pavrel.invalid/index.html", call(3, "system"), {}},
      {"exactly 64 KiB", kPage, padded_call(64 * 1024), {"{\"id\":1,\"ok\":\"windows\"}"}},
      {"64 KiB and 1 byte", kPage, padded_call(64 * 1024 + 1), {}},
      {"a failing body", kPage, call(4, "show_help", "{\"topic\":\"no\"}"), {"{\"id\":4,\"err\":\"no\"}"}},
      {"an unknown command", kPage, call(5, "System"), {"{\"id\":5,\"err\":\"Command System not found\"}"}},
  };
  for (const auto& row : rows) {
    testing::PageAnswers sent;
    {
      CommandPool pool;
      const PageBridge bridge(std::make_shared<NamingBodies>(), pool, sent.sink());
      bridge.receive(row.source, row.message);
      pool.close();
    }
    EXPECT_EQ(sent.texts, row.answers) << row.name;
  }
}

TEST(PageBridgeTest, FiftyCallsInFlightAreEachAnsweredOnce) {
  testing::PageAnswers sent;
  {
    CommandPool pool;
    const PageBridge bridge(std::make_shared<NamingBodies>(), pool, sent.sink());
    const char* commands[] = {"status", "picker_state", "system", "show_help", "has_tray"};
    for (int id = 0; id < 50; ++id) bridge.receive(kPage, call(id, commands[id % 5]));
    pool.close();
  }
  std::map<std::uint64_t, int> answered;
  for (const auto& text : sent.texts) ++answered[JsonValue::parse(text).at("id").get<std::uint64_t>()];
  ASSERT_EQ(answered.size(), 50u);
  for (const auto& [id, times] : answered) EXPECT_EQ(times, 1) << id;
}

TEST(PageBridgeTest, EventsGoOutAsEventAndPayload) {
  EXPECT_EQ(page_event_text("help-topic", ResultJson("sharing")), "{\"event\":\"help-topic\",\"payload\":\"sharing\"}");
  // A payload that would end a script is only data here.
  EXPECT_EQ(page_event_text("e", ResultJson("</script>\"x")), "{\"event\":\"e\",\"payload\":\"</script>\\\"x\"}");
  ResultJson object = ResultJson::object();
  object["b"] = 1;
  object["a"] = nullptr;
  EXPECT_EQ(page_event_text("e", object), "{\"event\":\"e\",\"payload\":{\"b\":1,\"a\":null}}");
  // Bad UTF-8 is replaced rather than the event lost.
  EXPECT_EQ(page_event_text("e", ResultJson("\xff")), "{\"event\":\"e\",\"payload\":\"\xef\xbf\xbd\"}");
}

}  // namespace
}  // namespace pavrel::app::page_bridge_test
