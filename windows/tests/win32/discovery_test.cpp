// Browsing through the DNS-SD calls handed in: a scripted DNS client answers
// through the program's own callbacks, which take Windows' records and
// instances apart, ask for resolves and free what they were given.

#include "pavrel/windows/discovery.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pavrel/testing/win32/scripted_dns.hpp"
#include "pavrel/windows/win32/dns_api.hpp"

namespace pavrel::win::discovery_test {
namespace {

using testing::ScriptedDns;
using testing::ScriptedInstance;
using testing::ScriptedRecord;

const std::string kTag = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kOwnId = "11111111-1111-4111-8111-111111111111";
const std::string kOtherId = "22222222-2222-4222-8222-222222222222";
const std::u16string kStudio = u"Studio._pavrel._tcp.local";

std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// An instance of another computer of this account, at 192.168.1.20.
ScriptedInstance instance_of_account(const std::u16string& name = kStudio) {
  ScriptedInstance instance;
  instance.name = name;
  instance.host_name = u"studio.local.";
  instance.ipv4 = std::array<std::uint8_t, 4>{192, 168, 1, 20};
  instance.port = 47900;
  instance.properties = {{u"acct", u16(kTag)}, {u"key", u"S2V5"}, {u"id", u16(kOtherId)}};
  return instance;
}

DiscoveredHost listed_studio() { return DiscoveredHost{kOtherId, "Studio", "192.168.1.20", 47900, "S2V5"}; }

// A resolve's completion as the client delivers it.
struct Completion {
  std::u16string name;
  DWORD status = 0;
  std::optional<ScriptedInstance> instance;
};

// What the client delivers, one after the other.
struct Answer {
  std::vector<ScriptedRecord> records;  // a browse answer, when not empty or with a status
  std::vector<Completion> completions;  // then these resolves complete
  DWORD browse_status = 0;              // the browse answer's status
};

TEST(Discovery, TheClientsAnswersThroughTheCallbacks) {
  const std::u16string bad_text(1, char16_t(0xd800));
  ScriptedInstance no_key = instance_of_account();
  no_key.properties = {{u"acct", u16(kTag)}, {u"id", u16(kOtherId)}};
  ScriptedInstance bad_value = instance_of_account();
  bad_value.properties[1].second = bad_text;
  ScriptedInstance bad_key = instance_of_account();
  bad_key.properties.emplace_back(bad_text, u"x");
  ScriptedInstance no_acct = instance_of_account();
  no_acct.properties.erase(no_acct.properties.begin());
  ScriptedInstance no_id = instance_of_account();
  no_id.properties.pop_back();
  ScriptedInstance other_account = instance_of_account();
  other_account.properties[0].second = u"fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
  ScriptedInstance own = instance_of_account();
  own.properties[2].second = u16(kOwnId);
  ScriptedInstance ipv6_only = instance_of_account();
  ipv6_only.ipv4.reset();
  ipv6_only.ipv6 = std::array<std::uint8_t, 16>{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5};
  ScriptedInstance both = ipv6_only;
  both.ipv4 = std::array<std::uint8_t, 4>{10, 0, 0, 7};
  ScriptedInstance named_only = ipv6_only;
  named_only.ipv6.reset();
  named_only.host_name = u"studio.local..";
  DiscoveredHost without_key = listed_studio();
  without_key.key.reset();
  DiscoveredHost at_ipv6 = listed_studio();
  at_ipv6.host = "2001:db8::5";
  DiscoveredHost at_ipv4 = listed_studio();
  at_ipv4.host = "10.0.0.7";
  DiscoveredHost at_name = listed_studio();
  at_name.host = "studio.local";
  const std::u16string alpha = u"Alpha._pavrel._tcp.local";

  struct Case {
    const char* what;
    std::vector<Answer> answers;
    std::vector<DiscoveredHost> listed;
    std::vector<std::string> resolves;  // the names asked, in order
    DNS_STATUS resolve_answer = kRequestPending;
  };
  const Completion resolved{kStudio, 0, instance_of_account()};
  const std::vector<Case> cases = {
      {"an announcement and its resolve add the computer",
       {{{{kStudio}}, {resolved}}},
       {listed_studio()},
       {"Studio._pavrel._tcp.local"}},
      {"a TTL of 0 removes it",
       {{{{kStudio}}, {resolved}}, {{{kStudio, 0}}, {}}},
       {},
       {"Studio._pavrel._tcp.local"}},
      {"a goodbye before the resolve completes: the completion lists it again until its next goodbye",
       {{{{kStudio}}, {}}, {{{kStudio, 0}}, {resolved}}},
       {listed_studio()},
       {"Studio._pavrel._tcp.local"}},
      {"records of another type are skipped, a name announced twice is asked once",
       {{{{kStudio, 120, DNS_TYPE_SRV}, {kStudio}, {kStudio, 4500}}, {resolved}}},
       {listed_studio()},
       {"Studio._pavrel._tcp.local"}},
      {"two computers, listed by name",
       {{{{kStudio}, {alpha}}, {resolved, {alpha, 0, instance_of_account(alpha)}}}},
       {[&] {
          DiscoveredHost host = listed_studio();
          host.name = "Alpha";
          return host;
        }(),
        listed_studio()},
       {"Studio._pavrel._tcp.local", "Alpha._pavrel._tcp.local"}},
      {"no key: listed without one", {{{{kStudio}}, {{kStudio, 0, no_key}}}}, {without_key},
       {"Studio._pavrel._tcp.local"}},
      {"a TXT value that is not UTF-16", {{{{kStudio}}, {{kStudio, 0, bad_value}}}}, {},
       {"Studio._pavrel._tcp.local"}},
      {"a TXT key that is not UTF-16", {{{{kStudio}}, {{kStudio, 0, bad_key}}}}, {}, {"Studio._pavrel._tcp.local"}},
      {"no acct", {{{{kStudio}}, {{kStudio, 0, no_acct}}}}, {}, {"Studio._pavrel._tcp.local"}},
      {"no id", {{{{kStudio}}, {{kStudio, 0, no_id}}}}, {}, {"Studio._pavrel._tcp.local"}},
      {"another account", {{{{kStudio}}, {{kStudio, 0, other_account}}}}, {}, {"Studio._pavrel._tcp.local"}},
      {"this computer itself", {{{{kStudio}}, {{kStudio, 0, own}}}}, {}, {"Studio._pavrel._tcp.local"}},
      {"an IPv6 address alone", {{{{kStudio}}, {{kStudio, 0, ipv6_only}}}}, {at_ipv6},
       {"Studio._pavrel._tcp.local"}},
      {"both families: the IPv4 address", {{{{kStudio}}, {{kStudio, 0, both}}}}, {at_ipv4},
       {"Studio._pavrel._tcp.local"}},
      {"no address: the host name without its trailing dots", {{{{kStudio}}, {{kStudio, 0, named_only}}}}, {at_name},
       {"Studio._pavrel._tcp.local"}},
      {"a resolve that fails lists nothing", {{{{kStudio}}, {{kStudio, 9003, instance_of_account()}}}}, {},
       {"Studio._pavrel._tcp.local"}},
      {"a completion without an instance changes nothing", {{{{kStudio}}, {{kStudio, 0, std::nullopt}}}}, {},
       {"Studio._pavrel._tcp.local"}},
      {"a resolve refused at once lists nothing", {{{{kStudio}}, {}}}, {}, {"Studio._pavrel._tcp.local"}, 87},
      {"a browse answer with an error status: its records count all the same",
       {{{{kStudio}}, {resolved}, 9002}}, {listed_studio()}, {"Studio._pavrel._tcp.local"}},
      {"a browse answer with an error status and no records changes nothing",
       {{{}, {}, 9002}, {{{kStudio}}, {resolved}}}, {listed_studio()}, {"Studio._pavrel._tcp.local"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedDns dns;
    dns.set_answers({.resolve = c.resolve_answer});
    {
      Discovery discovery = Discovery::start(dns, kTag, kOwnId);
      for (const Answer& answer : c.answers) {
        if (!answer.records.empty() || answer.browse_status != 0) {
          ASSERT_TRUE(dns.answer_browse(answer.records, answer.browse_status));
        }
        for (const Completion& completion : answer.completions) {
          ASSERT_TRUE(dns.complete_resolve(completion.name, completion.status, completion.instance));
        }
      }
      EXPECT_EQ(discovery.list_hosts(), c.listed);
    }
    std::vector<std::string> expected = {"browse _pavrel._tcp.local"};
    for (const std::string& name : c.resolves) expected.push_back("resolve " + name);
    expected.push_back("cancel browse");
    EXPECT_EQ(dns.calls(), expected);
    EXPECT_TRUE(dns.resolves_waiting().empty());
    EXPECT_EQ(dns.faults(), std::vector<std::string>{});
    EXPECT_EQ(dns.outstanding(), 0u) << "every record list and instance given back";
  }
}

TEST(Discovery, ABrowseThatDoesNotStartFindsNothingAndCancelsNothing) {
  ScriptedDns dns;
  dns.set_answers({.browse = kProcNotFound});
  {
    Discovery discovery = Discovery::start(dns, kTag, kOwnId);
    EXPECT_FALSE(dns.answer_browse({{kStudio}})) << "no callback was kept";
    discovery.resolve_again();
    EXPECT_TRUE(discovery.list_hosts().empty());
  }
  EXPECT_EQ(dns.calls(), std::vector<std::string>{"browse _pavrel._tcp.local"});
  EXPECT_EQ(dns.faults(), std::vector<std::string>{});
}

// The system's own calls where Windows' DNS client has no DNS-SD functions
// (Wine, older Windows), read here from the library itself: the table
// answers each as missing, and browsing finds nothing.
// Where they exist the local network may hold anything: what a browse
// finds there is an item of the check list.
TEST(Discovery, TheSystemsCallsFindNothingWhereTheyAreMissing) {
  const HMODULE dnsapi = LoadLibraryW(L"dnsapi.dll");
  const auto missing = [&](const char* name) { return dnsapi == nullptr || GetProcAddress(dnsapi, name) == nullptr; };
  if (!missing("DnsServiceBrowse")) {
    GTEST_SKIP() << "this system's DNS client has the DNS-SD functions: browsing a real network is the check list's";
  }
  DnsApi& dns = system_dns_api();
  DNS_SERVICE_BROWSE_REQUEST browse{};
  DNS_SERVICE_RESOLVE_REQUEST resolve{};
  DNS_SERVICE_CANCEL cancel{};
  EXPECT_EQ(dns.browse(&browse, &cancel), kProcNotFound);
  if (missing("DnsServiceBrowseCancel")) {
    EXPECT_EQ(dns.browse_cancel(&cancel), kProcNotFound);
  }
  if (missing("DnsServiceResolve")) {
    EXPECT_EQ(dns.resolve(&resolve, &cancel), kProcNotFound);
  }

  Discovery discovery = Discovery::start(dns, kTag, kOwnId);
  discovery.resolve_again();
  EXPECT_TRUE(discovery.list_hosts().empty());
}

}  // namespace
}  // namespace pavrel::win::discovery_test
