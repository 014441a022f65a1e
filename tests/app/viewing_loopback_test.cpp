// Viewing over loopback: a real host on 127.0.0.1 with the scripted
// platform, a listed computer found by probing its address, its link, its
// windows in the picker, and opening one through the recording opener; a
// host both listed and discovered; a link kept by its portal; and the
// window-list requests and re-resolution paced by a manual clock.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/testing/app/app_fixture.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/app/viewing.hpp"
#include "pavrel/core/host/host_server.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/testing/app/discovery_double.hpp"
#include "pavrel/testing/app/null_parts.hpp"
#include "pavrel/testing/app/recording_portals.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_host.hpp"

namespace pavrel::app::viewing_loopback_test {
namespace {

using namespace pavrel::testing;
using app::testing::DiscoveryDouble;
using app::testing::TxtRecord;

const std::string kDeskInstance = "Desk._pavrel._tcp.local";

std::string desk_key() { return key_text(identity(kHostComputer).noise_public_key()); }

// Polls until the state satisfies the row, bounded by the harness's
// patience: hellos and lists come over real connections.
PickerState poll_until(Viewing& viewing, const std::function<bool(const PickerState&)>& wanted) {
  PickerState state;
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    state = viewing.picker_hosts();
    if (wanted(state)) break;
    std::this_thread::yield();
  }
  return state;
}

// Until the link under the key has failed, bounded by the same patience.
bool link_failed(Viewing& viewing, const std::string& key) {
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    auto links = viewing.links();
    if (auto found = links.find(key); found != links.end() && found->second->status().is<LinkStatus::Failed>()) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

void close_retired(Viewing& viewing) {
  for (auto& link : viewing.take_retired()) link->close();
}


TEST(ViewingLoopbackTest, AProbedListedComputerGetsAKeyLinkWithItsWindows) {
  HostHarness host;
  RemoteWindow mail;
  mail.id = 7;
  mail.title = "Inbox";
  mail.appName = "Mail";
  host.platform->set_windows({mail});
  host.start();

  testing::RecordingPortals portals;
  ViewingParts parts = testing::null_viewing_parts();
  parts.start_portals = portals.starter();
  auto account = handle_for(identity(kFirstViewer), harness_log());
  PeerOptions options = PeerOptions::create();
  options.name = "Viewer";
  Viewing viewing(account, options, nullptr, parts);

  const std::string key = key_text(identity(kHostComputer).noise_public_key());
  auto jobs = viewing.rebuild_links({{key, "Desk", {host.address()}}}, {});
  ASSERT_EQ(jobs.size(), 1u);
  auto result = probe_thread_main(jobs[0]);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->found, host.address());

  // Results for another account are dropped.
  viewing.refresh("another", {key}, {*result});
  EXPECT_TRUE(viewing.reached().empty());
  viewing.refresh(account->account_tag(), {key}, {*result});
  EXPECT_EQ(viewing.reached().at(key), (ReachedComputer{"Desk", host.address()}));

  // Polls until the host's list arrived, bounded by the harness's patience:
  // the hello and the list come over the real connection.
  PickerState state;
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    state = viewing.picker_hosts();
    if (state.hosts.size() == 1 && state.hosts[0].windows.size() == 1) break;
    std::this_thread::yield();
  }
  ASSERT_EQ(state.hosts.size(), 1u);
  EXPECT_EQ(state.hosts[0].key, "key:" + key);
  EXPECT_EQ(state.hosts[0].status, "1 window");
  ASSERT_EQ(state.hosts[0].windows.size(), 1u);
  EXPECT_EQ(state.hosts[0].windows[0].title, "Inbox");

  viewing.open_window("key:nobody", 7);
  viewing.open_window("key:" + key, 8);
  viewing.open_window("key:" + key, 7);
  const auto opened = portals.opened();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].first.id, 7u);
  EXPECT_EQ(opened[0].second, state.hosts[0].name);
}


TEST(ViewingLoopbackTest, AnAddressLeadingToAnotherComputerIsLeftOutUntilTheListChanges) {
  HostHarness host;
  host.start();
  auto account = handle_for(identity(kFirstViewer), harness_log());
  Viewing viewing(account, PeerOptions::create(), nullptr, testing::null_viewing_parts());

  // The list says the second viewer is at the host's address.
  const std::string key = key_text(identity(kSecondViewer).noise_public_key());
  const ComputerReach listed{key, "Other", {host.address()}};
  auto jobs = viewing.rebuild_links({listed}, {});
  ASSERT_EQ(jobs.size(), 1u);
  auto result = probe_thread_main(jobs[0]);
  ASSERT_TRUE(result.has_value());
  viewing.refresh(account->account_tag(), {key}, {*result});

  // The link meets the host, whose key is another: the upkeep stops it.
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    viewing.picker_hosts();
    if (viewing.links().empty()) break;
    std::this_thread::yield();
  }
  EXPECT_TRUE(viewing.links().empty());
  EXPECT_TRUE(viewing.reached().empty());
  jobs = viewing.rebuild_links({listed}, {});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(jobs[0].candidates.empty());
  const Address moved{"127.0.0.1", static_cast<std::uint16_t>(host.address().port + 1)};
  jobs = viewing.rebuild_links({{key, "Other", {host.address(), moved}}}, {});
  EXPECT_EQ(jobs[0].candidates, (std::vector<Address>{host.address(), moved}));
  for (auto& link : viewing.take_retired()) link->close();
}

TEST(ViewingLoopbackTest, AHostBothListedAndDiscoveredShowsTwiceBeforeTheHellosAndOnceAfter) {
  // The host's listeners are bound before it runs: both links wait in their
  // handshake until it starts, with no hello and so no machine id.
  HostHarness host;
  auto listeners = bind_host_listener(app::testing::free_port());
  ASSERT_TRUE(listeners.has_value());
  const Address at{"127.0.0.1", listeners->port()};

  auto clock = std::make_shared<ManualClock>();
  DiscoveryDouble network(clock);
  ViewingParts parts = testing::null_viewing_parts();
  parts.start_discovery = network.starter();
  parts.clock = clock;
  auto account = handle_for(identity(kFirstViewer), harness_log());
  PeerOptions options = PeerOptions::create();
  options.name = "Viewer";
  options.id = "viewer-id";
  options.session_timeout = kPatience;
  Viewing viewing(account, options, nullptr, parts);
  EXPECT_EQ(network.starts(), (std::vector<std::pair<std::string, std::string>>{{account->account_tag(), "viewer-id"}}));

  // It announces no key, so its listed address gets a link of its own.
  network.announce(kDeskInstance, at, {{"acct", account->account_tag()}, {"id", "desk-id"}});
  const std::string key = desk_key();
  ASSERT_EQ(viewing.rebuild_links({{key, "Desk", {at}}}, {}).size(), 1u);
  viewing.refresh(account->account_tag(), {key}, {ProbeResult{key, "Desk", {at}, at}});

  PickerState state = viewing.picker_hosts();
  ASSERT_EQ(state.hosts.size(), 2u);
  EXPECT_EQ(state.hosts[0].key, "id:desk-id");
  EXPECT_EQ(state.hosts[0].name, "127.0.0.1:" + std::to_string(at.port));
  EXPECT_EQ(state.hosts[1].key, "key:" + key);
  EXPECT_EQ(state.hosts[1].name, "Desk");
  for (const auto& shown : state.hosts) EXPECT_EQ(shown.status, "Connecting\xE2\x80\xA6") << shown.key;

  host.server.emplace(start_host_server(std::move(*listeners), host.account, host.platform, host.options));
  state = poll_until(viewing, [](const PickerState& s) { return s.hosts.size() == 1; });
  ASSERT_EQ(state.hosts.size(), 1u);
  EXPECT_EQ(state.hosts[0].key, "id:desk-id");
  EXPECT_EQ(state.hosts[0].name, "Desk");
  EXPECT_EQ(viewing.links().size(), 2u);
  close_retired(viewing);
}

TEST(ViewingLoopbackTest, ALinkWithARegisteredPortalOutlivesItsTarget) {
  HostHarness host;
  RemoteWindow mail;
  mail.id = 7;
  mail.title = "Inbox";
  mail.appName = "Mail";
  host.platform->set_windows({mail});
  host.start();
  auto account = handle_for(identity(kFirstViewer), harness_log());
  Viewing viewing(account, PeerOptions::create(), nullptr, testing::null_viewing_parts());
  const std::string key = desk_key();
  viewing.refresh(account->account_tag(), {key}, {ProbeResult{key, "Desk", {host.address()}, host.address()}});
  PickerState state = poll_until(viewing, [](const PickerState& s) {
    return s.hosts.size() == 1 && s.hosts[0].windows.size() == 1;
  });
  ASSERT_EQ(state.hosts.size(), 1u);
  ASSERT_EQ(state.hosts[0].windows.size(), 1u);
  EXPECT_FALSE(state.hosts[0].windows[0].open);

  const auto link = viewing.links().at("key:" + key);
  PortalHandle portal = link->open_portal(7, 1.0);
  // The computer leaves the list: it is no longer a target, but its portal
  // keeps the link, and the picker still shows the window as open.
  viewing.refresh(account->account_tag(), {}, {});
  EXPECT_TRUE(viewing.reached().empty());
  state = viewing.picker_hosts();
  ASSERT_EQ(state.hosts.size(), 1u);
  EXPECT_EQ(state.hosts[0].key, "key:" + key);
  ASSERT_EQ(state.hosts[0].windows.size(), 1u);
  EXPECT_TRUE(state.hosts[0].windows[0].open);
  EXPECT_EQ(viewing.links().size(), 1u);

  // Once the portal is gone, the next poll lets the link go.
  portal.close();
  state = viewing.picker_hosts();
  EXPECT_TRUE(state.hosts.empty());
  EXPECT_EQ(state.message, std::optional<std::string>(kNoComputersYet));
  EXPECT_TRUE(viewing.links().empty());
  close_retired(viewing);
}

TEST(ViewingLoopbackTest, WindowListsAreAskedForAtMostEveryThreeSecondsOfTheClock) {
  ScriptedHost desk(kHostComputer, harness_log());
  auto clock = std::make_shared<ManualClock>();
  ViewingParts parts = testing::null_viewing_parts();
  parts.clock = clock;
  auto account = handle_for(identity(kFirstViewer), harness_log());
  Viewing viewing(account, PeerOptions::create(), nullptr, parts);
  const std::string key = desk_key();
  viewing.refresh(account->account_tag(), {key}, {ProbeResult{key, "Desk", {desk.address()}, desk.address()}});

  // The first poll makes the link; its request finds no session yet. Once
  // connected the link asks once on its own.
  viewing.picker_hosts();
  auto peer = desk.accept();
  ASSERT_TRUE(peer.has_value()) << peer.error().message();
  auto next = [&]() -> std::string {
    auto message = peer->next_message();
    if (!message) return "failed: " + message.error().message();
    if (message->is<ControlMessage::ListWindows>()) return "listWindows";
    if (message->is<ControlMessage::OpenStream>()) return "openStream";
    if (message->is<ControlMessage::CloseStream>()) return "closeStream";
    return "another message";
  };
  ASSERT_EQ(next(), "listWindows");
  const auto link = viewing.links().at("key:" + key);

  // The host reads the link's messages in order: a portal's stream message
  // after a poll shows whether that poll sent a request before it.
  clock->advance(std::chrono::milliseconds(2'999));
  viewing.picker_hosts();
  viewing.picker_hosts();
  PortalHandle portal = link->open_portal(7, 1.0);
  EXPECT_EQ(next(), "openStream");
  clock->advance(std::chrono::milliseconds(1));
  viewing.picker_hosts();
  viewing.picker_hosts();
  EXPECT_EQ(next(), "listWindows");
  clock->advance(std::chrono::milliseconds(2'999));
  viewing.picker_hosts();
  portal.close();
  EXPECT_EQ(next(), "closeStream");
  clock->advance(std::chrono::seconds(40));
  viewing.picker_hosts();
  EXPECT_EQ(next(), "listWindows");
}

TEST(ViewingLoopbackTest, AFailedDiscoveredLinkResolvesAgainAtMostEveryThirtySecondsOfTheClock) {
  auto clock = std::make_shared<ManualClock>();
  DiscoveryDouble network(clock);
  ViewingParts parts = testing::null_viewing_parts();
  parts.start_discovery = network.starter();
  parts.clock = clock;
  // The links' own clock stands still: a failed link waits for its next
  // attempt until it is given another address.
  parts.link_config = [] {
    LinkConfig config = LinkConfig::create();
    config.clock = std::make_shared<ManualClock>();
    return config;
  };
  auto account = handle_for(identity(kFirstViewer), harness_log());
  Viewing viewing(account, PeerOptions::create(), nullptr, parts);

  // Announced where nothing listens.
  const Address nowhere{"127.0.0.1", app::testing::free_port()};
  const TxtRecord txt = {{"acct", account->account_tag()}, {"id", "desk-id"}};
  network.announce(kDeskInstance, nowhere, txt);
  EXPECT_EQ(network.requests(), std::vector<std::string>{kDeskInstance});
  // Past the browse's own two seconds between requests for one name.
  clock->advance(std::chrono::seconds(5));

  viewing.picker_hosts();
  ASSERT_TRUE(link_failed(viewing, "id:desk-id"));
  EXPECT_EQ(network.resolve_again_calls(), 0u);
  viewing.picker_hosts();
  EXPECT_EQ(network.resolve_again_calls(), 1u);
  EXPECT_EQ(network.requests(), (std::vector<std::string>{kDeskInstance, kDeskInstance}));
  clock->advance(std::chrono::milliseconds(29'999));
  viewing.picker_hosts();
  EXPECT_EQ(network.resolve_again_calls(), 1u);
  clock->advance(std::chrono::milliseconds(1));
  viewing.picker_hosts();
  EXPECT_EQ(network.resolve_again_calls(), 2u);

  // The answer names where the host is now: the failed link goes there at
  // once and meets it.
  HostHarness host;
  host.start();
  network.answer(kDeskInstance, host.address(), txt);
  const PickerState state = poll_until(viewing, [](const PickerState& s) {
    return s.hosts.size() == 1 && s.hosts[0].name == "Desk";
  });
  ASSERT_EQ(state.hosts.size(), 1u);
  EXPECT_EQ(state.hosts[0].key, "id:desk-id");
  EXPECT_EQ(state.hosts[0].status, "0 windows");
  EXPECT_EQ(viewing.links().at("id:desk-id")->dial_info().address, host.address());
}

}  // namespace
}  // namespace pavrel::app::viewing_loopback_test
