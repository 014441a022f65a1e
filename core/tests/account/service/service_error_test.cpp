#include "pavrel/core/account/service/service_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pavrel/core/account/service/service_paths.hpp"
#include "pavrel/testing/service_error_text.hpp"

namespace pavrel::service_error_test {
namespace {

using testing::describe;
using Refused = ServiceError::Refused;

const std::string k32 = std::string(42, 'A') + "E=";     // 32 bytes, last byte 1
Hash32 head_of_one() {
  Hash32 h{};
  h[31] = 1;
  return h;
}

struct ReplyCase {
  const char* name;
  std::uint16_t status;
  std::string body;
  ServiceError want;
};

TEST(ServiceErrorFromReply, MapsTheErrorBody) {
  // 31 bytes: 40 base64 characters carry 30 bytes, "AQ==" one more.
  const std::string head31 = std::string(40, 'A') + "AQ==";
  const std::vector<ReplyCase> cases = {
      {"stale with a head", 409, R"({"code":"stale","head":")" + k32 + R"(","message":"moved"})",
       ServiceError(ServiceError::Stale{head_of_one()})},
      {"stale without a head", 409, R"({"code":"stale","message":"moved"})", Refused{409, "stale", "moved"}},
      {"stale with a null head", 409, R"({"code":"stale","head":null,"message":"m"})", Refused{409, "stale", "m"}},
      {"stale with a 31-byte head", 409, R"({"code":"stale","head":")" + head31 + R"(","message":"m"})",
       Refused{409, "", ""}},
      {"head without padding", 409, R"({"code":"stale","head":")" + k32.substr(0, 43) + R"("})",
       Refused{409, "", ""}},
      {"stale head on another status", 400, R"({"code":"stale","head":")" + k32 + R"("})", Refused{400, "stale", ""}},
      {"Stale is not stale", 409, R"({"code":"Stale","head":")" + k32 + R"("})", Refused{409, "Stale", ""}},
      {"error names the stale code", 409, R"({"error":"stale","head":")" + k32 + R"("})",
       ServiceError(ServiceError::Stale{head_of_one()})},
      {"expired via code", 400, R"({"code":"OTP_EXPIRED","message":"theirs"})",
       Refused{400, "OTP_EXPIRED", "That code has run out. Ask for a new one."}},
      {"expired via error", 400, R"({"error":"OTP_EXPIRED","message":"theirs"})",
       Refused{400, "OTP_EXPIRED", "That code has run out. Ask for a new one."}},
      {"too many via code", 429, R"({"code":"TOO_MANY_ATTEMPTS"})",
       Refused{429, "TOO_MANY_ATTEMPTS", "That code was tried too many times. Ask for a new one."}},
      {"too many via error", 400, R"({"code":null,"error":"TOO_MANY_ATTEMPTS"})",
       Refused{400, "TOO_MANY_ATTEMPTS", "That code was tried too many times. Ask for a new one."}},
      {"invalid via code", 400, R"({"code":"INVALID_OTP","message":""})",
       Refused{400, "INVALID_OTP", "That code didn't work. Check it, or ask for a new one."}},
      {"invalid via error", 403, R"({"error":"INVALID_OTP"})",
       Refused{403, "INVALID_OTP", "That code didn't work. Check it, or ask for a new one."}},
      {"codes compare exactly", 400, R"({"code":"invalid_otp","message":"m"})", Refused{400, "invalid_otp", "m"}},
      {"code wins over error", 400, R"({"code":"a","error":"INVALID_OTP","message":"m"})", Refused{400, "a", "m"}},
      {"null message", 400, R"({"code":"x","message":null})", Refused{400, "", ""}},
      {"not JSON", 400, "<html>nope</html>", Refused{400, "", ""}},
      {"empty body", 302, "", Refused{302, "", ""}},
      {"message of the wrong type", 400, R"({"message":5})", Refused{400, "", ""}},
      {"code of the wrong type", 400, R"({"code":5,"message":"m"})", Refused{400, "", ""}},
      {"a member twice", 400, R"({"message":"a","message":"b"})", Refused{400, "", ""}},
      {"trailing text", 400, R"({"message":"a"} x)", Refused{400, "", ""}},
      {"trailing blanks", 400, "{\"message\":\"a\"} \t\r\n", Refused{400, "", "a"}},
      {"other members skipped", 404, R"({"message":"gone","extra":[1,{"x":null}]})", Refused{404, "", "gone"}},
      {"an array is not a problem", 400, R"(["message"])", Refused{400, "", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(describe(service_error_from_reply(c.status, c.body)), describe(c.want)) << c.name;
  }
}

TEST(ServiceErrorFromReply, NestingIsLimitedTo128Levels) {
  const auto nested = [](std::size_t levels) {
    // The problem object is the first level.
    return R"({"message":"m","x":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_EQ(service_error_from_reply(400, nested(128)), ServiceError(Refused{400, "", "m"}));
  EXPECT_EQ(service_error_from_reply(400, nested(129)), ServiceError(Refused{400, "", ""}));
}

TEST(ServiceErrorText, IsTheSentenceTheUserReads) {
  const std::vector<std::pair<ServiceError, std::string>> cases = {
      {ServiceError::unreachable(),
       "Pavrel can't reach account.pavrel.app. Computers you've already set up still work."},
      {ServiceError::signed_out(), "This computer is signed out of the account."},
      {ServiceError(ServiceError::Stale{}), "The account's computers changed in the meantime."},
      {Refused{400, "x", "Said the service."}, "Said the service."},
      {Refused{302, "", ""}, "The account service refused that (302)."},
      {Refused{400, "code", ""}, "The account service refused that (400)."},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text) << describe(error);
}

TEST(JoinActionPath, LetsOnlyPlainIdsIntoThePath) {
  EXPECT_EQ(join_action_path("aZ09-_", "commit").value(), "/api/v1/joins/aZ09-_/commit");
  const ServiceError malformed = Refused{400, "malformed", "That isn't a join request."};
  for (const std::string& id : std::vector<std::string>{"", "a/b", "a.b", "..", "a b", "caf\xC3\xA9", "a?b", "a%2F", "a\r\nb", std::string("a\0b", 3)}) {
    const auto path = join_action_path(id, "refuse");
    ASSERT_FALSE(path.has_value()) << id;
    EXPECT_EQ(path.error(), malformed);
  }
}

TEST(UpdatesPath, NamesTheHeadAsKeyText) {
  EXPECT_EQ(updates_path(std::nullopt), "/api/v1/updates");
  EXPECT_EQ(updates_path(Hash32{}), "/api/v1/updates?after=" + std::string(43, 'A'));
  Hash32 h{};
  h.fill(0xFF);
  EXPECT_EQ(updates_path(h), "/api/v1/updates?after=" + std::string(42, '_') + "8");
}

}  // namespace
}  // namespace pavrel::service_error_test
