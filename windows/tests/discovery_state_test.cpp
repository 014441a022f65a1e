#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/discovery_state.hpp"

#include <gtest/gtest.h>

namespace pavrel::win::discovery_state_test {
namespace {

using namespace std::chrono_literals;

const std::string kTag = "0123456789abcdef";
const std::string kOwnId = "11111111-1111-4111-8111-111111111111";
const std::string kOtherId = "22222222-2222-4222-8222-222222222222";

std::u16string u16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

BrowseRecord announce(std::string_view name, std::uint32_t ttl = 120) { return {kDnsTypePtr, ttl, u16(name)}; }
BrowseRecord goodbye(std::string_view name) { return announce(name, 0); }

ResolvedInstance instance(std::string_view name, std::vector<std::pair<std::u16string, std::u16string>> properties) {
  ResolvedInstance i;
  i.instance_name = u16(name);
  i.host_name = u"pc.local.";
  i.ipv4 = std::array<std::uint8_t, 4>{192, 168, 1, 20};
  i.port = 47900;
  i.properties = std::move(properties);
  return i;
}

ResolvedInstance of_account(std::string_view name, const std::string& id = kOtherId) {
  return instance(name, {{u"acct", u16(kTag)}, {u"key", u"S2V5"}, {u"id", u16(id)}});
}

TEST(Qualify, OnlyComputersOfThisAccountButNotThisOne) {
  const std::u16string bad(1, char16_t(0xd800));
  struct Case {
    const char* what;
    std::vector<std::pair<std::u16string, std::u16string>> properties;
    bool listed;
  } const cases[] = {
      {"this account", {{u"acct", u16(kTag)}, {u"key", u"S2V5"}, {u"id", u16(kOtherId)}}, true},
      {"no acct", {{u"key", u"S2V5"}, {u"id", u16(kOtherId)}}, false},
      {"another account", {{u"acct", u"fedcba9876543210"}, {u"id", u16(kOtherId)}}, false},
      {"acct in upper case", {{u"acct", u"0123456789ABCDEF"}, {u"id", u16(kOtherId)}}, false},
      {"no id", {{u"acct", u16(kTag)}, {u"key", u"S2V5"}}, false},
      {"its own id", {{u"acct", u16(kTag)}, {u"id", u16(kOwnId)}}, false},
      {"a key that is not UTF-16", {{u"acct", u16(kTag)}, {u"id", u16(kOtherId)}, {bad, u"x"}}, false},
      {"a value that is not UTF-16", {{u"acct", u16(kTag)}, {u"id", u16(kOtherId)}, {u"key", bad}}, false},
      {"no key", {{u"acct", u16(kTag)}, {u"id", u16(kOtherId)}}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qualify(instance("PC._pavrel._tcp.local", c.properties), kTag, kOwnId).has_value(), c.listed)
        << c.what;
  }
  const auto no_key = qualify(instance("PC._pavrel._tcp.local", cases[8].properties), kTag, kOwnId);
  EXPECT_EQ(no_key->key, std::nullopt);
  const auto with_key = qualify(of_account("PC._pavrel._tcp.local"), kTag, kOwnId);
  EXPECT_EQ(with_key, (DiscoveredHost{kOtherId, "PC", "192.168.1.20", 47900, "S2V5"}));
}

TEST(Qualify, HostAndName) {
  ResolvedInstance both = of_account("x._pavrel._tcp.local");
  both.ipv6 = std::array<std::uint8_t, 16>{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  ResolvedInstance v6 = both;
  v6.ipv4.reset();
  ResolvedInstance named = v6;
  named.ipv6.reset();
  named.host_name = u"pc.local..";
  EXPECT_EQ(host_text(both, "pc.local"), "192.168.1.20") << "IPv4 over IPv6";
  EXPECT_EQ(host_text(v6, "pc.local"), "fe80::1");
  EXPECT_EQ(qualify(named, kTag, kOwnId)->host, "pc.local");

  EXPECT_EQ(display_name("My.PC._pavrel._tcp.local"), "My.PC");
  EXPECT_EQ(display_name("PC 2._pavrel._tcp.local."), "PC 2");
  EXPECT_EQ(display_name("Odd name"), "Odd name");
  EXPECT_EQ(display_name("a._pavrel._tcp.b._pavrel._tcp.local"), "a");
}

class State : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  DiscoveryState state_{kTag, kOwnId, clock_};

  void resolve(const std::string& name) { state_.on_resolved(0, of_account(name)); }
  std::vector<std::string> listed() {
    std::vector<std::string> names;
    for (const DiscoveredHost& host : state_.list_hosts()) names.push_back(host.name);
    return names;
  }
};

TEST_F(State, AnnouncementsResolveOnceAndGoodbyesRemove) {
  const std::vector<BrowseRecord> first{announce("PC._pavrel._tcp.local"), {1, 120, u"not a PTR"},
                                        announce("PC._pavrel._tcp.local")};
  EXPECT_EQ(state_.on_browse(first), std::vector<std::string>{"PC._pavrel._tcp.local"})
      << "other records are skipped and a repeat starts nothing";
  EXPECT_EQ(state_.known_count(), 1u);
  EXPECT_TRUE(state_.list_hosts().empty()) << "unresolved";

  resolve("PC._pavrel._tcp.local");
  EXPECT_EQ(listed(), std::vector<std::string>{"PC"});
  const std::vector<BrowseRecord> again{announce("PC._pavrel._tcp.local")};
  EXPECT_TRUE(state_.on_browse(again).empty()) << "a known name is not asked again";

  const std::vector<BrowseRecord> bye{goodbye("PC._pavrel._tcp.local"), goodbye("never seen")};
  EXPECT_TRUE(state_.on_browse(bye).empty());
  EXPECT_TRUE(state_.list_hosts().empty()) << "a goodbye removes it at once";
  EXPECT_EQ(state_.known_count(), 0u);
}

TEST_F(State, GoodbyeInAnyState) {
  for (const char* stage : {"unresolved", "unqualified", "resolved"}) {
    SCOPED_TRACE(stage);
    const std::vector<BrowseRecord> hello{announce("a._pavrel._tcp.local")};
    state_.on_browse(hello);
    if (std::string(stage) == "unqualified") state_.on_resolved(0, of_account("a._pavrel._tcp.local", kOwnId));
    if (std::string(stage) == "resolved") resolve("a._pavrel._tcp.local");
    EXPECT_EQ(state_.known_count(), 1u);
    const std::vector<BrowseRecord> bye{goodbye("a._pavrel._tcp.local")};
    state_.on_browse(bye);
    EXPECT_EQ(state_.known_count(), 0u);
  }
}

TEST_F(State, FailedResolvesForgetOnlyTheUnresolved) {
  const std::vector<BrowseRecord> records{announce("a._pavrel._tcp.local"), announce("b._pavrel._tcp.local")};
  state_.on_browse(records);
  resolve("b._pavrel._tcp.local");
  state_.on_resolved(1460, of_account("a._pavrel._tcp.local"));
  state_.on_resolved(1460, of_account("b._pavrel._tcp.local"));
  EXPECT_EQ(state_.known_count(), 1u) << "the unresolved one is forgotten";
  EXPECT_EQ(listed(), std::vector<std::string>{"b"}) << "the resolved one stays";
  const std::vector<BrowseRecord> again{announce("a._pavrel._tcp.local")};
  EXPECT_EQ(state_.on_browse(again).size(), 1u) << "so the next announcement asks again";

  // An instance that does not qualify stays known but unlisted.
  state_.on_resolved(0, of_account("a._pavrel._tcp.local", kOwnId));
  EXPECT_EQ(state_.known_count(), 2u);
  EXPECT_EQ(listed(), std::vector<std::string>{"b"});
  // A later resolve that qualifies no longer replaces a listed entry by nothing.
  state_.on_resolved(0, of_account("b._pavrel._tcp.local", kOwnId));
  EXPECT_TRUE(listed().empty()) << "it replaces what was there";
}

TEST_F(State, SortedByNameInByteOrder) {
  for (const char* name : {"pc._pavrel._tcp.local", "PC 2._pavrel._tcp.local", "PC._pavrel._tcp.local"}) {
    const std::vector<BrowseRecord> records{announce(name)};
    state_.on_browse(records);
    resolve(name);
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"PC", "PC 2", "pc"}));
  EXPECT_EQ(state_.resolved_names().size(), 3u);
}

TEST_F(State, OneNameIsAskedAtMostOnceInTwoSeconds) {
  int started = 0;
  const auto start = [&](const std::string&) {
    ++started;
    return true;
  };
  resolve_instance(state_, "a", start);
  EXPECT_EQ(started, 1);
  clock_->advance(1999ms);
  resolve_instance(state_, "a", start);
  EXPECT_EQ(started, 1) << "1.999 s later asks nothing";
  resolve_instance(state_, "b", start);
  EXPECT_EQ(started, 2) << "another name is asked";
  clock_->advance(1ms);
  resolve_instance(state_, "a", start);
  EXPECT_EQ(started, 3) << "2 s later asks again";
}

TEST_F(State, AResolveThatCannotStartForgetsTheName) {
  const std::vector<BrowseRecord> records{announce("a._pavrel._tcp.local")};
  for (const std::string& name : state_.on_browse(records)) {
    resolve_instance(state_, name, [](const std::string&) { return false; });
  }
  EXPECT_EQ(state_.known_count(), 0u);
}

TEST_F(State, AskedStaysBoundedWithoutChangingTheRule) {
  const auto start = [](const std::string&) { return true; };
  for (std::size_t i = 0; i < DiscoveryState::kAskedKept; ++i) resolve_instance(state_, "old" + std::to_string(i), start);
  EXPECT_EQ(state_.asked_count(), DiscoveryState::kAskedKept);
  clock_->advance(1s);
  int started = 0;
  resolve_instance(state_, "new", [&](const std::string&) { return ++started, true; });
  EXPECT_EQ(started, 1);
  EXPECT_EQ(state_.asked_count(), DiscoveryState::kAskedKept + 1) << "nothing is 2 s old yet";
  resolve_instance(state_, "old0", [&](const std::string&) { return ++started, true; });
  EXPECT_EQ(started, 1) << "still asked recently";
  clock_->advance(1s);
  resolve_instance(state_, "newer", [&](const std::string&) { return ++started, true; });
  EXPECT_EQ(state_.asked_count(), 2u) << "only the names of the last 2 s are kept";
  resolve_instance(state_, "new", [&](const std::string&) { return ++started, true; });
  EXPECT_EQ(started, 2) << "a name forgotten after 2 s is asked as the rule says";
}

}  // namespace
}  // namespace pavrel::win::discovery_state_test
