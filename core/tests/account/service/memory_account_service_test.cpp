// The in-memory service reads its replies as the HTTPS client reads the
// service's: bodies through the record readers, statuses into errors.

#include "pavrel/testing/memory_account_service.hpp"
#include "pavrel/testing/service_error_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::memory_account_service_test {
namespace {

using testing::describe;

TEST(MemoryAccountService, AnswersEachCallWithTheNextReply) {
  MemoryAccountService service;
  service.push({200, R"({"log":{"from":"start","entries":[]},"joins":[],"reset":null})"});
  service.push({200, "not json"});
  service.push({401, ""});
  service.push({503, ""});
  service.push({409, R"({"code":"taken","message":"Taken."})"});
  service.push({204, ""});

  const auto updates = service.get_updates("t", std::nullopt);
  ASSERT_TRUE(updates.has_value()) << describe(updates.error());
  EXPECT_TRUE(updates->log.from_start);
  const auto unread = service.get_updates("t", std::nullopt);
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error(), ServiceError::unreachable());
  EXPECT_EQ(service.commit_join("t", "j", Key32{}).error(), ServiceError::signed_out());
  EXPECT_EQ(service.reveal_join_nonce("t", "j", Key32{}).error(), ServiceError::unreachable());
  EXPECT_EQ(service.refuse_join("t", "j").error(), (ServiceError::Refused{409, "taken", "Taken."}));
  EXPECT_TRUE(service.send_join_nonce("t", "j", Key32{}, Key32{}).has_value());
  EXPECT_EQ(service.sign_out("t").error(), ServiceError::unreachable()) << "no reply left";
  EXPECT_EQ(service.calls(),
            (std::vector<std::string>{"updates", "updates", "commit", "reveal", "refuse", "nonce", "sign-out"}));
}

TEST(MemoryAccountService, RepliesKeptForACallGoFirstAndClearDropsEverything) {
  MemoryAccountService service;
  service.push({409, R"({"code":"shared","message":"Shared."})"});
  service.push_for("commit", {200, ""});
  EXPECT_TRUE(service.commit_join("t", "j", Key32{}).has_value());
  EXPECT_EQ(service.commit_join("t", "j", Key32{}).error(), (ServiceError::Refused{409, "shared", "Shared."}));
  service.push({200, ""});
  service.push_for("reveal", {200, ""});
  service.clear();
  EXPECT_EQ(service.reveal_join_nonce("t", "j", Key32{}).error(), ServiceError::unreachable());
  EXPECT_EQ(service.refuse_join("t", "j").error(), ServiceError::unreachable());
}

}  // namespace
}  // namespace pavrel::memory_account_service_test
