// Advertising through the DNS-SD calls handed in: a scripted DNS client
// answers the registration and its withdrawal through the program's own
// completion callback, and takes back every instance it made or handed over.
// A registration that fails when it completes is told in the system's words.

#include "pavrel/windows/advertisement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/win32/scripted_dns.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/register_completions.hpp"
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

constexpr DWORD kNameTaken = 9711;  // DNS_ERROR_RECORD_ALREADY_EXISTS

// The system's text for a code, else the code in hexadecimal.
std::string text(DWORD code) {
  const std::string system = testing::format_message(code);
  return system.empty() ? hex_code(code) : system;
}

// Advertises "Studio"; what a later refusal tells goes to `told` (the
// scripted client calls back on the thread that answers).
std::expected<Advertisement, std::string> advertise(DnsApi& dns, std::vector<std::string>& told) {
  return advertise_host(dns, "Studio", 47900, kTag, kKey, kId,
                        [&told](const std::string& reason) { told.push_back(reason); });
}

TEST(Advertise, RegistrationAndWithdrawalThroughTheCallbacks) {
  struct Case {
    const char* what;
    ScriptedDns::Answers answers;
    std::optional<DWORD> completed_before_withdrawal;  // the registration's status
    std::optional<std::string> refused;                // the error text
    std::vector<std::string> calls;
    std::vector<std::string> told = {};  // what the later refusal told
  };
  const std::vector<std::string> registered_and_withdrawn = {"construct " + kName, "register " + kName,
                                                             "deregister " + kName};
  const std::vector<Case> cases = {
      {"registered, then withdrawn: both completions come with the withdrawal", {}, std::nullopt, std::nullopt,
       registered_and_withdrawn},
      {"the registration completes with success before sharing stops", {}, ERROR_SUCCESS, std::nullopt,
       registered_and_withdrawn},
      {"the registration completes with an error: told in the system's words, withdrawn all the same", {},
       kNameTaken, std::nullopt, registered_and_withdrawn, {text(kNameTaken)}},
      {"completions with an error as it is withdrawn: nothing told",
       {.deregister_completion = ERROR_CANCELLED}, std::nullopt, std::nullopt, registered_and_withdrawn},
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
    std::vector<std::string> told;
    {
      auto advertisement = advertise(dns, told);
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
    EXPECT_EQ(told, c.told);
    EXPECT_EQ(dns.faults(), std::vector<std::string>{});
    EXPECT_EQ(dns.outstanding(), 0u) << "every instance given back";
  }
}

// Windows never completes: the withdrawal ends at 2 s on its clock and keeps
// the request, which a late completion still finds.
TEST(Advertise, AWithdrawalWithoutCompletionsEndsInTwoSecondsAndKeepsItsRequest) {
  auto clock = std::make_shared<ManualClock>();
  ScriptedDns dns;
  dns.set_answers({.complete_on_deregister = false});
  std::vector<std::string> told;
  auto advertisement = advertise_host(dns, "Studio", 47900, kTag, kKey, kId,
                                      [&told](const std::string& reason) { told.push_back(reason); }, clock);
  ASSERT_TRUE(advertisement.has_value()) << advertisement.error();
  const Clock::Instant deadline = clock->now() + RegisterCompletions::kWithdrawWait;
  std::thread sharing_stops([&] { advertisement->withdraw(); });
  // The clock moves once the withdrawal's wait has set its deadline; moved
  // anyway when it never does, so that the thread ends and the row fails.
  const bool set = clock->wait_for_noted(
      [&](const std::vector<Clock::Instant>& noted) {
        return std::find(noted.begin(), noted.end(), deadline) != noted.end();
      },
      std::chrono::seconds(10));
  clock->advance(RegisterCompletions::kWithdrawWait);
  sharing_stops.join();
  ASSERT_TRUE(set) << "the withdrawal set no wait of 2 s on the clock within 10 s";
  EXPECT_EQ(dns.calls(), (std::vector<std::string>{"construct " + kName, "register " + kName, "deregister " + kName}));
  EXPECT_EQ(dns.outstanding(), 1u) << "the request's instance is kept";

  ASSERT_TRUE(dns.complete_registration(kNameTaken)) << "the late completion finds the request";
  EXPECT_EQ(dns.outstanding(), 1u) << "the completion's own instance given back, the request's kept";
  EXPECT_EQ(told, std::vector<std::string>{}) << "withdrawn: nothing told";
  EXPECT_EQ(dns.faults(), std::vector<std::string>{});
  advertisement->withdraw();
  EXPECT_EQ(dns.calls().size(), 3u) << "withdrawn once";
}

TEST(Advertise, TheInstanceCarriesTheNameThePortAndTheThreeProperties) {
  ScriptedDns dns;
  std::vector<std::string> told;
  auto advertisement = advertise(dns, told);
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
  std::vector<std::string> told;
  {
    auto advertisement = advertise(dns, told);
    ASSERT_TRUE(advertisement.has_value()) << advertisement.error();
    Advertisement moved = std::move(*advertisement);
  }
  EXPECT_EQ(dns.calls(), (std::vector<std::string>{"construct " + kName, "register " + kName, "deregister " + kName}));
  EXPECT_EQ(dns.outstanding(), 0u);
}

// The system's own calls: where Windows' DNS client lacks a DNS-SD function
// (Wine, older Windows), read here from the library itself, the
// advertisement fails with the text of the first step that needs it; where
// it has them all, it advertises and withdraws.
TEST(Advertise, TheSystemsCallsAdvertiseOrSayWhichStepIsMissing) {
  const HMODULE dnsapi = LoadLibraryW(L"dnsapi.dll");
  const auto missing = [&](const char* name) { return dnsapi == nullptr || GetProcAddress(dnsapi, name) == nullptr; };
  auto advertisement = advertise_host(system_dns_api(), "Pavrel test", 47900, kTag, kKey, kId, nullptr);
  if (missing("DnsServiceConstructInstance")) {
    ASSERT_FALSE(advertisement.has_value());
    EXPECT_EQ(advertisement.error(), "Windows couldn't describe the service to advertise");
    return;
  }
  if (missing("DnsServiceRegister")) {
    ASSERT_FALSE(advertisement.has_value());
    EXPECT_EQ(advertisement.error(), "Windows wouldn't advertise this host on the network (127)");
    return;
  }
  ASSERT_TRUE(advertisement.has_value()) << advertisement.error();
  advertisement->withdraw();
  advertisement->withdraw();
}

// A later refusal whose telling finds no memory (its text, or the log line
// it writes) stays inside the completion, which the DNS client calls from
// its own frames; the completion counts all the same, so the withdrawal
// gives every instance back.
TEST(Advertise, ARefusalThatCannotBeToldStaysInsideTheCompletion) {
  ScriptedDns dns;
  int telling = 0;
  {
    auto advertisement = advertise_host(dns, "Studio", 47900, kTag, kKey, kId, [&telling](const std::string&) {
      ++telling;
      throw std::bad_alloc();
    });
    ASSERT_TRUE(advertisement.has_value()) << advertisement.error();
    bool completed = false;
    EXPECT_NO_THROW(completed = dns.complete_registration(kNameTaken));
    EXPECT_TRUE(completed);
    EXPECT_EQ(telling, 1);
    advertisement->withdraw();
  }
  EXPECT_EQ(dns.faults(), std::vector<std::string>{});
  EXPECT_EQ(dns.outstanding(), 0u) << "every instance given back: the completion counted";
}

}  // namespace
}  // namespace pavrel::win::advertisement_test
