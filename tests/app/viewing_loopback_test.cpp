// Viewing over loopback: a real host on 127.0.0.1 with the scripted
// platform, a listed computer found by probing its address, its link, its
// windows in the picker, and opening one through the recording opener.

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/app/viewing.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "support/host_harness.hpp"
#include "support/noise_peers.hpp"

namespace pavrel::app {
namespace {

using namespace pavrel::testing;

struct Opened {
  std::mutex mutex;
  std::vector<std::pair<RemoteWindow, std::string>> calls;
};

TEST(ViewingLoopbackTest, AProbedListedComputerGetsAKeyLinkWithItsWindows) {
  HostHarness host;
  RemoteWindow mail;
  mail.id = 7;
  mail.title = "Inbox";
  mail.appName = "Mail";
  host.platform->set_windows({mail});
  host.start();

  auto opened = std::make_shared<Opened>();
  ViewingParts parts;
  parts.open_at_cursor = [opened](const std::shared_ptr<ViewerLink>&, const RemoteWindow& window,
                                  const std::string& name) {
    std::lock_guard lock(opened->mutex);
    opened->calls.emplace_back(window, name);
  };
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
  std::lock_guard lock(opened->mutex);
  ASSERT_EQ(opened->calls.size(), 1u);
  EXPECT_EQ(opened->calls[0].first.id, 7u);
  EXPECT_EQ(opened->calls[0].second, state.hosts[0].name);
}


TEST(ViewingLoopbackTest, AnAddressLeadingToAnotherComputerIsLeftOutUntilTheListChanges) {
  HostHarness host;
  host.start();
  auto account = handle_for(identity(kFirstViewer), harness_log());
  Viewing viewing(account, PeerOptions::create(), nullptr, {});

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

}  // namespace
}  // namespace pavrel::app
