// When the system will not start a thread that another computer's request
// needs, that one request fails with its own text and the host serves on:
// a real server on 127.0.0.1 with the thread starts scripted, so that a
// refusal comes exactly where a row wants it, without exhausting the
// machine. No thread the host started outlives its viewers, and no
// start-up place is kept by a connection that was refused.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"
#include "pavrel/testing/harness_dial.hpp"
#include "pavrel/testing/host_harness.hpp"
#include "pavrel/testing/identity.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::host_thread_refusal_test {
namespace {

namespace fs = std::filesystem;
using testing::HostHarness;
using testing::ScriptedThreadStarts;
using testing::TestViewer;
using M = ControlMessage;

constexpr std::uint32_t kWindow = 4;

// The one window the host shares in the rows that open streams.
RemoteWindow notes_window() {
  RemoteWindow window;
  window.id = kWindow;
  window.title = "Notes";
  window.frame = Rect{0, 0, 100, 100};
  return window;
}

std::size_t entered(const HostHarness& host) { return host.server->registry()->lock()->entries.size(); }

// The system's words for the refused thread, as the host passes them on.
std::string refusal_words() { return ScriptedThreadStarts::refusal().message(); }

// The host's own log grown past what is written before the viewer's is
// read, so that it sends its log on a thread of its own.
std::shared_ptr<AccountHandle> host_account_with_a_long_log() {
  AccountLog log = testing::harness_log();
  const DeviceIdentity root = testing::identity(testing::kRootComputer);
  for (std::uint8_t fill = 20; fill < 120; ++fill) {
    (void)log.apply(log.sign_add(root, Member::from_identity(testing::identity(fill), "Spare", "windows"),
                                 1'700'000'100 + fill));
  }
  return testing::handle_for(testing::identity(testing::kHostComputer), log);
}

// A viewer's connection whose thread (of the host: the connection's, its
// log sender's, its reader's or its writer's) is refused fails before it is
// attached, the host reports it with the system's words, and its start-up
// place is given back: more refused connections from one address than it
// has places leave the next viewer still served.
TEST(HostThreadRefusal, AConnectionWithoutItsThreadIsClosedBeforeItIsLetIn) {
  struct Case {
    const char* name;
    std::size_t after;  // the host's starts let through before the refused one
    bool long_log;
    bool told;  // the viewer hears why, in a bye before any hello
  };
  const Case cases[] = {
      {"the connection's thread", 0, false, false},
      {"the sender of the host's long log", 1, true, false},
      {"the reader", 1, false, true},
      {"the writer", 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostHarness host;
    if (c.long_log) {
      host.account = host_account_with_a_long_log();
      ASSERT_GT(encode_device_log_frame(*host.account).size(), kInlineLogBytes);
    }
    host.start();
    ScriptedThreadStarts starts;
    constexpr std::size_t kTries = AddressPlaces::kPerAddress + 1;
    for (std::size_t i = 0; i < kTries; ++i) {
      starts.refuse_next(c.after);
      auto refused = TestViewer::connect(host.address());
      ASSERT_FALSE(refused.has_value());
      if (c.told) {
        EXPECT_EQ(refused.error(), ConnectionError(ConnectionError::Bye{refusal_words()}));
      }
    }
    EXPECT_EQ(starts.refused(), kTries);
    ASSERT_TRUE(host.recorder.wait_for(kTries));
    for (const auto& activity : host.recorder.activities()) {
      EXPECT_EQ(activity, HostActivity(HostActivity::ConnectionFailed{refusal_words()}));
    }

    auto viewer = testing::connect_viewer(host, testing::kSecondViewer);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(viewer->send(M::ListWindows{}));
    EXPECT_TRUE(viewer->wait_for<M::WindowList>().has_value());
    viewer.reset();
    EXPECT_TRUE(starts.wait_running(0)) << starts.running() << " threads still run";
    host.server->stop("Sharing stopped.");
    EXPECT_EQ(entered(host), 0u);
  }
}

// What a viewer asks of a session it is in, with the thread it needs
// refused: that request fails with its text, the session goes on, and a
// second viewer is served meanwhile.
TEST(HostThreadRefusal, ARequestWithoutItsThreadFailsAloneAndTheHostServesOn) {
  testing::TempFolder temp;
  const FileFolders folders{temp.path() / "Downloads", temp.path() / "Pasted", temp.path() / "Offered"};
  fs::create_directories(folders.downloads);
  const fs::path copied = temp.path() / "report.bin";
  std::ofstream(copied, std::ios::binary) << std::string(1000, 'r');

  struct Case {
    const char* name;
    std::size_t after;  // the host's starts let through before the refused one
    // Makes the request on the connected viewer and checks how it failed.
    std::function<void(HostHarness&, TestViewer&)> request;
  };
  const auto open_stream = [](TestViewer& viewer) {
    EXPECT_TRUE(viewer.send(M::OpenStream{1, kWindow, 1.0}));
    return viewer.wait_for([](const ControlMessage& m) { return m.is<M::StreamOpened>() || m.is<M::StreamFailed>(); });
  };
  const auto fetch = [&](HostHarness& host, TestViewer& viewer) {
    auto offer = host.server->shared()->offers.add({copied}, *host.platform);
    EXPECT_TRUE(offer.has_value());
    if (!offer) return std::optional<ControlMessage>();
    EXPECT_TRUE(viewer.send(M::FetchFiles{offer->token}));
    return viewer.wait_for([](const ControlMessage& m) { return m.is<M::FileOffer>() || m.is<M::FileRefused>(); });
  };
  const Case cases[] = {
      {"a stream's picture", 0,
       [&](HostHarness&, TestViewer& viewer) {
         EXPECT_EQ(open_stream(viewer), ControlMessage(M::StreamFailed{1, kStreamNotStarted}));
       }},
      {"a stream's sound, once its picture runs", 1,
       [&](HostHarness&, TestViewer& viewer) {
         const auto opened = open_stream(viewer);
         ASSERT_TRUE(opened.has_value());
         EXPECT_TRUE(opened->is<M::StreamOpened>());
         EXPECT_EQ(viewer.wait_for<M::StreamFailed>(), (M::StreamFailed{1, kStreamNotStarted}));
       }},
      {"the icons of a window list", 0,
       [&](HostHarness&, TestViewer& viewer) {
         ASSERT_TRUE(viewer.send(M::ListWindows{}));
         EXPECT_TRUE(viewer.wait_for<M::WindowList>().has_value());
         // The icons' thread is asked for after the list is sent. A second
         // list is answered only once the first was dealt with whole, and
         // only because the refused worker left none running.
         ASSERT_TRUE(viewer.send(M::ListWindows{}));
         EXPECT_TRUE(viewer.wait_for<M::WindowList>().has_value());
       }},
      {"a file received past its first MiB", 0,
       [&](HostHarness&, TestViewer& viewer) {
         const Bytes contents(std::size_t{3} << 20, 0x5a);
         ASSERT_TRUE(viewer.send(M::FileOffer{FileOffer{
             {{"big.bin", static_cast<std::int64_t>(contents.size())}}, FileDestination::downloads}}));
         ASSERT_TRUE(viewer.wait_for<M::FileAccepted>().has_value());
         for (std::size_t at = 0; at < contents.size(); at += 65'536) {
           ASSERT_TRUE(viewer.send_file_data(std::span(contents).subspan(at, 65'536)));
         }
         ASSERT_TRUE(viewer.send(M::FileEnd{sha256_text(contents)}));
         EXPECT_EQ(viewer.wait_for<M::FileFailed>(), (M::FileFailed{"Couldn't write to Downloads."}));
         EXPECT_FALSE(fs::exists(folders.downloads / "big.bin"));
       }},
      {"the sending of fetched files", 0,
       [&](HostHarness& host, TestViewer& viewer) {
         EXPECT_EQ(fetch(host, viewer), ControlMessage(M::FileRefused{refusal_words()}));
       }},
      {"the opening of a fetched file", 1,
       [&](HostHarness& host, TestViewer& viewer) {
         const auto offered = fetch(host, viewer);
         ASSERT_TRUE(offered.has_value());
         ASSERT_TRUE(offered->is<M::FileOffer>());
         ASSERT_TRUE(viewer.send(M::FileAccepted{}));
         EXPECT_EQ(viewer.wait_for<M::FileFailed>(), (M::FileFailed{"report.bin can't be read."}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostHarness host;
    host.platform->set_windows({notes_window()});
    host.platform->set_file_folders(folders);
    host.platform->enable_capture();
    host.start();
    ScriptedThreadStarts starts;
    auto viewer = testing::connect_viewer(host);
    ASSERT_NE(viewer, nullptr);

    starts.refuse_next(c.after);
    c.request(host, *viewer);
    EXPECT_EQ(starts.refused(), 1u);

    auto other = testing::connect_viewer(host, testing::kSecondViewer);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->send(M::ListWindows{}));
    EXPECT_TRUE(other->wait_for<M::WindowList>().has_value());
    // The first viewer is still served.
    ASSERT_TRUE(viewer->send(M::ListWindows{}));
    EXPECT_TRUE(viewer->wait_for<M::WindowList>().has_value());
    viewer.reset();
    other.reset();
    EXPECT_TRUE(starts.wait_running(0)) << starts.running() << " threads still run";
  }
}

// The viewer's bring of files copied on the host, whose session's writer or
// reading ahead has no thread: it fails with the system's words, as a bring
// whose connection broke does, and keeps nothing; the host serves the next
// bring of the same files.
TEST(HostThreadRefusal, ABringWithoutItsThreadsFailsWithTheSystemsWords) {
  testing::TempFolder temp;
  const fs::path copied = temp.path() / "report.bin";
  std::ofstream(copied, std::ios::binary) << std::string(1000, 'r');
  HostHarness host;
  host.start();

  const DialInfo dial = testing::harness_viewer_dial(host.address());
  const MarkDownloaded mark = [](const fs::path&) -> std::expected<void, std::string> { return {}; };
  struct Case {
    const char* name;
    std::size_t after;  // the bring's starts let through before the refused one
  };
  // The bring runs on this thread: its session's writer starts first, then
  // the reader.
  const Case cases[] = {
      {"the session's writer", 0},
      {"the reading ahead", 1},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path target = temp.path() / ("in" + std::to_string(++round));
    auto offer = host.server->shared()->offers.add({copied}, *host.platform);
    ASSERT_TRUE(offer.has_value());
    {
      ScriptedThreadStarts starts(ScriptedThreadStarts::Starters::this_thread);
      starts.refuse_next(c.after);
      const TransferResult brought = bring_offered_files(dial, offer->token, target, kBringLimit, mark, TransferProgress{});
      const auto* failed = brought.get_if<TransferResult::Failed>();
      ASSERT_NE(failed, nullptr);
      EXPECT_EQ(failed->text, refusal_words());
      EXPECT_EQ(starts.refused(), 1u);
      EXPECT_TRUE(starts.wait_running(0)) << starts.running() << " threads of the bring still run";
      EXPECT_FALSE(fs::exists(target));
    }
    auto again = host.server->shared()->offers.add({copied}, *host.platform);
    ASSERT_TRUE(again.has_value());
    const TransferResult brought =
        bring_offered_files(dial, again->token, target, kBringLimit, mark, TransferProgress{});
    EXPECT_TRUE(brought.is<TransferResult::Done>());
  }
}

// The probe of a viewer that opens 2,000 windows' streams while every
// seventh thread the host asks for is refused: the host never ends, every
// stream is answered once with streamOpened or streamFailed, and once the
// viewer has left every thread started for it has ended.
TEST(HostThreadRefusal, AViewerOpeningThousandsOfStreamsWhileThreadsFailNeverEndsTheHost) {
  constexpr std::uint32_t kStreams = 2000;
  HostHarness host;
  host.platform->set_windows({notes_window()});
  host.platform->enable_capture();
  host.start();
  ScriptedThreadStarts starts;
  const std::size_t idle = starts.running();
  auto viewer = testing::connect_viewer(host);
  ASSERT_NE(viewer, nullptr);

  starts.refuse_every(7);
  for (std::uint32_t id = 1; id <= kStreams; ++id) ASSERT_TRUE(viewer->send(M::OpenStream{id, kWindow, 1.0}));
  std::map<std::uint32_t, std::string> answers;  // the first answer of each stream
  std::size_t opened = 0;
  std::size_t not_started = 0;
  while (answers.size() < kStreams) {
    const auto answer = viewer->wait_for(
        [](const ControlMessage& m) { return m.is<M::StreamOpened>() || m.is<M::StreamFailed>(); });
    ASSERT_TRUE(answer.has_value()) << answers.size() << " streams answered, then the host went";
    if (const auto* open = answer->get_if<M::StreamOpened>()) {
      EXPECT_TRUE(answers.emplace(open->streamID, "opened").second) << "stream " << open->streamID;
      ++opened;
      continue;
    }
    const auto& failed = *answer->get_if<M::StreamFailed>();
    EXPECT_TRUE(failed.reason == kStreamNotStarted || failed.reason == kTooManyStreams) << failed.reason;
    if (failed.reason == kStreamNotStarted) ++not_started;
    // A stream whose sound was refused fails after it opened.
    answers.emplace(failed.streamID, failed.reason);
  }
  EXPECT_GT(starts.refused(), 0u);
  EXPECT_GT(not_started, 0u);
  EXPECT_GT(opened, 0u);

  // The host still answers this viewer, and with the starts given back to
  // the system it lets another in.
  ASSERT_TRUE(viewer->send(M::ListWindows{}));
  EXPECT_TRUE(viewer->wait_for<M::WindowList>().has_value());
  starts.refuse_every(0);
  auto other = testing::connect_viewer(host, testing::kSecondViewer);
  ASSERT_NE(other, nullptr);
  other.reset();
  viewer.reset();
  EXPECT_TRUE(starts.wait_running(idle)) << starts.running() << " threads still run";
  host.server->stop("Sharing stopped.");
  EXPECT_EQ(entered(host), 0u);
}

}  // namespace
}  // namespace pavrel::host_thread_refusal_test
