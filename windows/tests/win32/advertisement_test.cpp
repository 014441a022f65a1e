// Advertising through the DNS-SD calls handed in: a scripted DNS client
// answers the registration and its withdrawal through the program's own
// completion callback, and takes back every instance it made or handed over.

#include "pavrel/windows/advertisement.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/testing/win32/scripted_dns.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/dns_api.hpp"

namespace pavrel::win::advertisement_test {
namespace {

using testing::ScriptedDns;
using testing::ScriptedInstance;

const std::string kTag = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kKey = "S2V5";
const std::string kId = "11111111-1111-4111-8111-111111111111";
const std::string kName = "Studio._pavrel._tcp.local";

std::expected<Advertisement, std::string> advertise(DnsApi& dns) {
  return advertise_host(dns, "Studio", 47900, kTag, kKey, kId);
}

TEST(Advertise, RegistrationAndWithdrawalThroughTheCallbacks) {
  constexpr DWORD kNameTaken = 9711;  // DNS_ERROR_RECORD_ALREADY_EXISTS
  struct Case {
    const char* what;
    ScriptedDns::Answers answers;
    std::optional<DWORD> completed_before_withdrawal;  // the registration's status
    std::optional<std::string> refused;                // the error text
    std::vector<std::string> calls;
  };
  const std::vector<std::string> registered_and_withdrawn = {"construct " + kName, "register " + kName,
                                                             "deregister " + kName};
  const std::vector<Case> cases = {
      {"registered, then withdrawn: both completions come with the withdrawal", {}, std::nullopt, std::nullopt,
       registered_and_withdrawn},
      {"the registration completes with success before sharing stops", {}, ERROR_SUCCESS, std::nullopt,
       registered_and_withdrawn},
      {"the registration completes with an error: withdrawn all the same", {}, kNameTaken, std::nullopt,
       registered_and_withdrawn},
      {"a deregistration that does not go on its way waits for the registration's completion alone",
       {.deregister_service = ERROR_INVALID_PARAMETER}, std::nullopt, std::nullopt, registered_and_withdrawn},
      {"the registration refused: its code in the text",
       {.register_service = ERROR_INVALID_PARAMETER}, std::nullopt,
       "Windows wouldn't advertise this host on the network (87)", {"construct " + kName, "register " + kName}},
      {"the first call refused: its text",
       {.construct = false}, std::nullopt, "Windows couldn't describe the service to advertise",
       {"construct " + kName}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDns dns;
    dns.set_answers(c.answers);
    {
      auto advertisement = advertise(dns);
      if (c.refused) {
        ASSERT_FALSE(advertisement.has_value());
        EXPECT_EQ(advertisement.error(), *c.refused);
      } else {
        ASSERT_TRUE(advertisement.has_value()) << advertisement.error();
        if (c.completed_before_withdrawal) {
          ASSERT_TRUE(dns.complete_registration(*c.completed_before_withdrawal));
        }
        // Sharing stops: withdrawn once, whatever comes after.
        advertisement->withdraw();
        advertisement->withdraw();
      }
    }
    EXPECT_EQ(dns.calls(), c.calls);
    EXPECT_EQ(dns.faults(), std::vector<std::string>{});
    EXPECT_EQ(dns.outstanding(), 0u) << "every instance given back";
  }
}

TEST(Advertise, TheInstanceCarriesTheNameThePortAndTheThreeProperties) {
  ScriptedDns dns;
  auto advertisement = advertise(dns);
  ASSERT_TRUE(advertisement.has_value()) << advertisement.error();
  ScriptedInstance expected;
  expected.name = utf8_to_utf16(kName);
  expected.host_name = utf8_to_utf16(computer_name() + ".local");
  expected.port = 47900;
  expected.properties = {{u"acct", utf8_to_utf16(kTag)}, {u"key", utf8_to_utf16(kKey)}, {u"id", utf8_to_utf16(kId)}};
  EXPECT_EQ(dns.constructed(), expected) << "no address of either family: the client finds them";
  EXPECT_EQ(dns.constructed_priority_and_weight(), (std::pair<WORD, WORD>{0, 0}));
}

TEST(Advertise, DroppedWithoutAWithdrawalItIsWithdrawn) {
  ScriptedDns dns;
  {
    auto advertisement = advertise(dns);
    ASSERT_TRUE(advertisement.has_value()) << advertisement.error();
    Advertisement moved = std::move(*advertisement);
  }
  EXPECT_EQ(dns.calls(), (std::vector<std::string>{"construct " + kName, "register " + kName, "deregister " + kName}));
  EXPECT_EQ(dns.outstanding(), 0u);
}

TEST(Advertise, TheSystemsCallsAdvertiseOrSayWhy) {
  // Under Wine the DNS-SD functions are missing; Windows advertises.
  auto advertisement = advertise_host(system_dns_api(), "Pavrel test", 47900, kTag, kKey, kId);
  if (!advertisement) {
    const std::string& text = advertisement.error();
    EXPECT_TRUE(text == "Windows couldn't describe the service to advertise" ||
                text.rfind("Windows wouldn't advertise this host on the network (", 0) == 0)
        << text;
    return;
  }
  advertisement->withdraw();
  advertisement->withdraw();
}

}  // namespace
}  // namespace pavrel::win::advertisement_test
