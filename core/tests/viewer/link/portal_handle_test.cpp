// A link's app operations and its portals' handles, on a link whose session
// is played by a writer queue the test reads (no socket, no link thread).

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pavrel/core/viewer/link/computer_addresses.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"

namespace pavrel::portal_handle_test {
namespace {

using namespace std::chrono_literals;
using CM = ControlMessage;

class LinkFixture {
 public:
  explicit LinkFixture(std::optional<std::string> label = std::nullopt) {
    LinkConfig config = LinkConfig::create();
    config.label = std::move(label);
    config.clock = clock;
    link = ViewerLink::create(Address{"desk.local", 47900}, nullptr, std::move(config));
  }

  // As the link thread does when a session opens.
  void connect(std::vector<std::string> capabilities = {"sound", "clipboard", "files"},
               Platform platform = Platform::windows) {
    auto [sender, receiver] = pavrel::testing::unbounded_writer_queue();
    queue.emplace(std::move(receiver));
    auto state = link->lock_state();
    state->host_name = "Desk";
    state->host_machine_id = "desk-id";
    state->capabilities = std::move(capabilities);
    state->host_platform = platform;
    state->status = LinkStatus::Connected{};
    state->writer = std::move(sender);
    reopen_streams(*state);
  }

  // As the link thread does when a session ends.
  void disconnect() {
    auto state = link->lock_state();
    state->writer.reset();
    state->status = LinkStatus::Failed{"Connection closed"};
    broadcast_portal_event(*state, PortalEvent::ConnectionLost{});
  }

  // Every control message queued since the last call, as the writer would
  // write them; a close item reads as bye.
  std::vector<ControlMessage> sent() {
    std::vector<ControlMessage> messages;
    if (!queue) return messages;
    for (;;) {
      auto item = queue->try_recv();
      if (!item) break;
      if (auto* latest = item->get_if<WriterItem::Latest>()) {
        if (auto made = latest->make()) *item = WriterItem::Frame{std::move(*made)};
      }
      if (const Bytes* frame = frame_of(*item)) {
        Bytes bytes = *frame;
        auto decoded = decode_frame(bytes);
        EXPECT_TRUE(decoded.has_value());
        auto message = decode_control_message(std::get<Frame>(*decoded).payload);
        EXPECT_TRUE(message.has_value());
        messages.push_back(*message);
      } else if (std::holds_alternative<WriterItem::Close>(item->value())) {
        messages.push_back(CM::Bye{""});
      }
    }
    return messages;
  }

  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ViewerLink> link;
  std::optional<WriterReceiver> queue;
};

std::vector<PortalEvent> drain(PortalHandle& portal) {
  std::vector<PortalEvent> events;
  for (;;) {
    auto event = portal.events().try_recv();
    if (!event) break;
    events.push_back(std::move(*event));
  }
  return events;
}

InputEvent click() { return InputEvent::MouseDown{}; }

TEST(PortalHandle, PortalsAndStreamsAreNumberedFromOneAndNeverReused) {
  LinkFixture f;
  auto first = f.link->open_portal(10, 1.0);
  auto second = f.link->open_portal(20, 2.0);
  EXPECT_EQ(first.portal_id(), 1u);
  EXPECT_EQ(second.portal_id(), 2u);
  EXPECT_TRUE(f.sent().empty()) << "a portal opened while dialling sends nothing";

  f.connect();
  EXPECT_EQ(f.sent(), (std::vector<ControlMessage>{CM::OpenStream{1, 10, 1.0}, CM::OpenStream{2, 20, 2.0}}));
  auto third = f.link->open_portal(30, 1.5);
  EXPECT_EQ(f.sent(), (std::vector<ControlMessage>{CM::OpenStream{3, 30, 1.5}}));

  f.disconnect();
  f.connect();
  EXPECT_EQ(f.sent(), (std::vector<ControlMessage>{CM::OpenStream{4, 10, 1.0}, CM::OpenStream{5, 20, 2.0},
                                                   CM::OpenStream{6, 30, 1.5}}));
  EXPECT_EQ(f.link->open_window_ids(), (std::vector<std::uint32_t>{10, 20, 30}));
}

// Each case runs on a connected link with one portal on window 10 whose
// stream is 1, after the preparation.
TEST(PortalHandle, EachOperationSendsAtMostOneMessageForTheCurrentStream) {
  struct Case {
    const char* name;
    std::function<void(LinkFixture&, PortalHandle&)> act;
    std::vector<ControlMessage> sends;
  };
  const Case cases[] = {
      {"input", [](LinkFixture&, PortalHandle& p) { p.send_input(click()); }, {CM::Input{1, click()}}},
      {"acknowledgement of the current stream",
       [](LinkFixture&, PortalHandle& p) { p.ack_frame(1, 77); },
       {CM::FrameAck{1, 77}}},
      {"acknowledgement of an older stream is dropped",
       [](LinkFixture&, PortalHandle& p) {
         p.set_backing_scale(2.0);
         p.ack_frame(1, 77);
       },
       {CM::CloseStream{1}, CM::OpenStream{2, 10, 2.0}}},
      {"key frame request", [](LinkFixture&, PortalHandle& p) { p.request_keyframe(); }, {CM::RequestKeyframe{1}}},
      {"resize", [](LinkFixture&, PortalHandle& p) { p.resize_window(800, 600.5); },
       {CM::ResizeWindow{1, Size{800, 600.5}}}},
      {"same scale sends nothing", [](LinkFixture&, PortalHandle& p) { p.set_backing_scale(1.0); }, {}},
      {"new scale replaces the stream",
       [](LinkFixture&, PortalHandle& p) { p.set_backing_scale(1.25); },
       {CM::CloseStream{1}, CM::OpenStream{2, 10, 1.25}}},
      {"new scale while the host is locked closes and waits",
       [](LinkFixture& f, PortalHandle& p) {
         {
           auto state = f.link->lock_state();
           state->status = LinkStatus::Locked{};
         }
         p.set_backing_scale(1.25);
       },
       {CM::CloseStream{1}}},
      {"new scale without a session still reopens on the next session",
       [](LinkFixture& f, PortalHandle& p) {
         f.disconnect();
         (void)f.sent();
         p.set_backing_scale(3.0);
         f.connect();
       },
       {CM::OpenStream{2, 10, 3.0}}},
      {"sound before the host reported the stream's sound",
       [](LinkFixture&, PortalHandle& p) { p.set_sound(false); },
       {}},
      {"sound after the host reported it",
       [](LinkFixture& f, PortalHandle& p) {
         f.link->lock_state()->portals.at(p.portal_id()).sound_state_seen = true;
         p.set_sound(false);
         p.set_sound(true);
       },
       {CM::SetSound{1, false}, CM::SetSound{1, true}}},
      {"drag exited", [](LinkFixture&, PortalHandle& p) { p.drag_exited(); }, {CM::DragExited{1}}},
      {"clipboard, trimmed",
       [](LinkFixture&, PortalHandle& p) {
         p.send_clipboard(ClipboardPayload{"copied", Bytes{}, std::nullopt, Bytes(kClipboardPngLimit + 1, 1)});
       },
       {CM::Clipboard{ClipboardPayload{"copied", std::nullopt, std::nullopt, std::nullopt}}}},
      {"clipboard with nothing left after trimming",
       [](LinkFixture&, PortalHandle& p) { p.send_clipboard(ClipboardPayload{"", std::nullopt, std::nullopt, {}}); },
       {}},
      {"close", [](LinkFixture&, PortalHandle& p) { p.close(); }, {CM::CloseStream{1}}},
      {"after close nothing is sent",
       [](LinkFixture&, PortalHandle& p) {
         p.close();
         p.send_input(click());
         p.request_keyframe();
         p.set_backing_scale(2.0);
         p.set_sound(false);
         p.drag_exited();
       },
       {CM::CloseStream{1}}},
      {"after the stream ended nothing is sent for it",
       [](LinkFixture& f, PortalHandle& p) {
         f.link->lock_state()->portals.at(p.portal_id()).stream.reset();
         p.send_input(click());
         p.resize_window(1, 1);
         p.ack_frame(1, 1);
       },
       {}},
      {"after the session ended nothing is sent",
       [](LinkFixture& f, PortalHandle& p) {
         f.disconnect();
         p.send_input(click());
         p.send_clipboard(ClipboardPayload{"copied", std::nullopt, std::nullopt, std::nullopt});
       },
       {}},
  };
  for (const Case& c : cases) {
    LinkFixture f;
    f.connect();
    auto portal = f.link->open_portal(10, 1.0);
    ASSERT_EQ(f.sent(), (std::vector<ControlMessage>{CM::OpenStream{1, 10, 1.0}})) << c.name;
    c.act(f, portal);
    EXPECT_EQ(f.sent(), c.sends) << c.name;
  }
}

TEST(PortalHandle, ClosingEndsTheEventChannel) {
  LinkFixture f;
  f.connect();
  auto portal = f.link->open_portal(10, 1.0);
  portal.close();
  EXPECT_EQ(portal.events().recv_until(std::chrono::steady_clock::now() + 5s).error(), RecvError::Closed);
  EXPECT_TRUE(f.link->open_window_ids().empty());
}

TEST(PortalHandle, CapabilitiesAndPlatformOfTheLastHello) {
  struct Case {
    const char* name;
    bool connected;
    std::vector<std::string> capabilities;
    Platform platform;
    bool files, clipboard, mac;
  };
  const Case cases[] = {
      {"never connected", false, {}, Platform::other, true, true, false},
      {"a host that lacks files", true, {"sound", "clipboard"}, Platform::windows, false, true, false},
      {"a Mac host", true, {"sound", "clipboard", "files"}, Platform::macOS, true, true, true},
      {"words are compared byte for byte", true, {"Files", "clipboard "}, Platform::linux, false, false, false},
  };
  for (const Case& c : cases) {
    LinkFixture f;
    if (c.connected) f.connect(c.capabilities, c.platform);
    auto portal = f.link->open_portal(10, 1.0);
    (void)f.sent();
    EXPECT_EQ(portal.host_can("files"), c.files) << c.name;
    EXPECT_EQ(portal.host_can("clipboard"), c.clipboard) << c.name;
    EXPECT_EQ(portal.host_is_mac(), c.mac) << c.name;
    portal.send_clipboard(ClipboardPayload{"copied", std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f.sent().size(), c.connected && c.clipboard ? 1u : 0u) << c.name;
  }
}

TEST(PortalHandle, InputOpensTheClipboardWindowOnTheLinksClock) {
  LinkFixture f;
  auto portal = f.link->open_portal(10, 1.0);
  EXPECT_FALSE(f.link->has_recent_input()) << "no input ever given";
  portal.send_input(click());  // recorded even without a stream
  EXPECT_TRUE(f.link->has_recent_input());
  f.clock->advance(4999ms);
  EXPECT_TRUE(f.link->has_recent_input());
  f.clock->advance(1ms);
  EXPECT_FALSE(f.link->has_recent_input()) << "the window is 5 s";
  EXPECT_EQ(f.link->lock_state()->last_input->portal_id, portal.portal_id());
}

TEST(PortalHandle, CancelRaisesTheTransfersFlag) {
  LinkFixture f;
  auto portal = f.link->open_portal(10, 1.0);
  portal.cancel_transfer();  // none under way: nothing happens
  const auto flag = f.link->lock_state()->transfer.emplace(ViewerTransfer{.kind = TransferKind::Send}).cancel;
  portal.cancel_transfer();
  EXPECT_TRUE(flag->load());
}

TEST(ViewerLinkOperations, InitialStateAndTheLabel) {
  struct Case {
    std::optional<std::string> label;
    Address address;
    std::string host_name;
  };
  const Case cases[] = {
      {"Desk", {"10.0.0.2", 47900}, "Desk"},
      {std::nullopt, {"10.0.0.2", 47900}, "10.0.0.2:47900"},
      {std::nullopt, {"fe80::1", 47901}, "[fe80::1]:47901"},
  };
  for (const Case& c : cases) {
    LinkConfig config = LinkConfig::create();
    config.label = c.label;
    auto link = ViewerLink::create(c.address, nullptr, config);
    const LinkSnapshot snapshot = link->snapshot();
    EXPECT_EQ(snapshot.host_name, c.host_name);
    EXPECT_EQ(snapshot.status, LinkStatus(LinkStatus::Connecting{}));
    EXPECT_EQ(link->host_machine_id(), std::nullopt);
    EXPECT_EQ(link->dial_info().address, c.address);
  }
}

TEST(ViewerLinkOperations, SameAddressWakesNothingAndADifferentOneWakes) {
  LinkFixture f;
  f.link->set_address(Address{"desk.local", 47900});
  EXPECT_FALSE(f.link->wake_requested());
  f.link->set_address(Address{"Desk.local", 47900});
  EXPECT_TRUE(f.link->wake_requested()) << "no case folding";
  f.link->clear_wake();
  f.link->set_address(Address{"Desk.local", 47901});
  EXPECT_TRUE(f.link->wake_requested());
  EXPECT_EQ(f.link->dial_info().address, (Address{"Desk.local", 47901}));
}

TEST(ViewerLinkOperations, WindowListRequestOnlyWithASession) {
  LinkFixture f;
  f.link->request_window_list();
  EXPECT_TRUE(f.sent().empty());
  f.connect();
  f.link->request_window_list();
  EXPECT_EQ(f.sent(), (std::vector<ControlMessage>{CM::ListWindows{}}));
}

TEST(ViewerLinkOperations, StopSaysByeCancelsTheTransferAndKeepsTheStatus) {
  LinkFixture f;
  f.connect();
  const auto flag = f.link->lock_state()->transfer.emplace(ViewerTransfer{.kind = TransferKind::Copy}).cancel;
  f.link->stop();
  EXPECT_TRUE(f.link->stop_requested());
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(f.sent(), (std::vector<ControlMessage>{CM::Bye{""}}));
  EXPECT_EQ(f.link->status(), LinkStatus(LinkStatus::Connected{}));
  EXPECT_EQ(f.link->host_machine_id(), "desk-id");
  f.link->request_window_list();
  EXPECT_TRUE(f.sent().empty()) << "the writer is gone";
}

TEST(ViewerLinkOperations, WindowIdsStayWhileStreamsAreClosed) {
  LinkFixture f;
  f.connect();
  auto a = f.link->open_portal(10, 1.0);
  auto b = f.link->open_portal(10, 1.0);
  f.disconnect();
  EXPECT_EQ(f.link->open_window_ids(), (std::vector<std::uint32_t>{10, 10}));
  EXPECT_EQ(f.link->host_machine_id(), "desk-id") << "kept after the session ended";
  EXPECT_EQ(drain(a), (std::vector<PortalEvent>{PortalEvent::ConnectionLost{}}));
}

TEST(ComputerAddresses, MergeLeavesOutSkippedAndUsedUntilTheListChanges) {
  const Address lan{"192.168.1.5", 47900};
  const Address wan{"203.0.113.9", 47901};
  const Address v6{"2001:db8::5", 47900};
  ComputerAddressMap map;
  push_computer_address(map, "key", lan);
  EXPECT_TRUE(map.empty()) << "never merged: nothing recorded";

  struct Step {
    const char* name;
    std::vector<Address> candidates;
    std::vector<std::string> skip;
    std::optional<Address> push_after;
    std::vector<Address> returned;
  };
  const Step steps[] = {
      {"first merge", {lan, wan, v6}, {}, lan, {lan, wan, v6}},
      {"same list again leaves out the pushed one", {lan, wan, v6}, {}, wan, {wan, v6}},
      {"and the next", {lan, wan, v6}, {"2001:db8::5"}, std::nullopt, {}},
      {"reordered list forgets what was used", {wan, lan, v6}, {"192.168.1.5"}, std::nullopt, {wan, v6}},
      {"a changed port is another address", {wan, {"192.168.1.5", 47901}, v6}, {}, std::nullopt,
       {wan, {"192.168.1.5", 47901}, v6}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(merge_computer_addresses(map, "key", s.candidates, s.skip), s.returned) << s.name;
    if (s.push_after) push_computer_address(map, "key", *s.push_after);
  }
  EXPECT_EQ(merge_computer_addresses(map, "other", {lan}, {}), (std::vector<Address>{lan}));
}

}  // namespace
}  // namespace pavrel::portal_handle_test
