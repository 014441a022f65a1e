#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "pavrel/core/account/service/account_service_client.hpp"

namespace pavrel::request_body_test {
namespace {

TEST(RequestBody, CompactWithMembersInByteOrderAtEveryDepth) {
  nlohmann::ordered_json inner = nlohmann::ordered_json::object();
  inner["z"] = 1;
  inner["\xC3\xA9"] = 2;  // above every ASCII name
  inner["B"] = nullptr;
  inner["a"] = nlohmann::ordered_json::array({nlohmann::ordered_json{{"y", true}, {"x", false}}});
  nlohmann::ordered_json outer = nlohmann::ordered_json::object();
  outer["root"] = inner;
  outer["awake"] = "a b";
  EXPECT_EQ(request_body_text(nlohmann::json(outer)),
            "{\"awake\":\"a b\",\"root\":{\"B\":null,\"a\":[{\"x\":false,\"y\":true}],\"z\":1,\"\xC3\xA9\":2}}");
  EXPECT_EQ(request_body_text(nlohmann::json::object()), "{}");
}

}  // namespace
}  // namespace pavrel::request_body_test
