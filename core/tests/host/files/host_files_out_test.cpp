// Files leaving the host through its session: fetches of offered files and
// their refusals, the viewer's answers reaching the sending, and the answer
// to a drag that left a portal, with the held left button it ends.

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/files/drag_exit.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::host_files_out_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using CM = ControlMessage;

struct Fixture {
  testing::TempFolder temp;
  fs::path report = temp.path() / "report.txt";
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<testing::ScriptedPlatform> platform = std::make_shared<testing::ScriptedPlatform>(clock, "Desk");
  std::shared_ptr<HostShared> shared = std::make_shared<HostShared>(clock);
  testing::ActivityRecorder recorder;
  HostOptions options;
  std::pair<WriterSender, WriterReceiver> writer = pavrel::testing::unbounded_writer_queue();
  std::pair<Sender<SessionInput>, Receiver<SessionInput>> inbox = make_channel<SessionInput>();

  Fixture() {
    options.clock = clock;
    options.activity = recorder.callback();
    std::ofstream(report, std::ios::binary) << "quarterly";
  }
  HostSession session() {
    HostSession s = HostSession::create(writer.first, inbox.first, platform, options, false);
    s.set_computer_name("Desk");
    s.set_shared(shared);
    return s;
  }
  std::string offer(std::vector<fs::path> paths) {
    auto made = shared->offers.add(std::move(paths), *platform);
    EXPECT_TRUE(made.has_value());
    return made ? made->token : std::string();
  }
  // The next control message queued for the viewer; FileData frames are
  // reported written and skipped.
  std::optional<ControlMessage> next_message() {
    for (;;) {
      auto item = writer.second.recv_until(std::chrono::steady_clock::now() + 60s);
      if (!item) return std::nullopt;
      if (auto* data = item->get_if<WriterItem::FrameWithReply>()) {
        (void)std::move(data->written).send(std::monostate{});
        continue;
      }
      const Bytes* frame = frame_of(*item);
      if (frame == nullptr) return std::nullopt;
      Bytes bytes = *frame;
      auto decoded = decode_frame(bytes);
      return decode_control_message(std::get<Frame>(*decoded).payload).value();
    }
  }
};

// A fetch sends the offer again and the files once the viewer accepts; the
// viewer's answers reach the sending, and its report follows the end.
TEST(HostFilesOut, AFetchedOfferIsSentAndConfirmed) {
  Fixture f;
  HostSession session = f.session();
  const std::string token = f.offer({f.report});
  session.handle_message(CM::FetchFiles{token});
  EXPECT_EQ(f.next_message(), ControlMessage(CM::FileOffer{FileOffer{{{"report.txt", 9}}, FileDestination::clipboard}}));
  session.handle_message(CM::FileAccepted{});
  EXPECT_EQ(f.next_message(), ControlMessage(CM::FileEnd{sha256_text("quarterly")}));
  session.handle_message(CM::FileSaved{"report.txt"});
  ASSERT_TRUE(f.recorder.wait_for(1));
  EXPECT_EQ(f.recorder.activities().front(),
            HostActivity(HostActivity::Files{TransferDirection::sent, 1, 9, std::nullopt}));
}

// Every refusal of a fetch, its text exact. The same token twice: the
// second finds nothing, once the first sending has ended.
TEST(HostFilesOut, FetchRefusals) {
  Fixture f;
  HostSession session = f.session();
  const std::string token = f.offer({f.report});
  session.handle_message(CM::FetchFiles{token});
  EXPECT_TRUE(f.next_message()->is<CM::FileOffer>());
  // While the sending waits for the viewer, no other transfer starts.
  const std::string other = f.offer({f.report});
  session.handle_message(CM::FetchFiles{other});
  EXPECT_EQ(f.next_message(), ControlMessage(CM::FileRefused{"Another transfer is already under way."}));
  session.handle_message(CM::FileRefused{"Not now."});
  ASSERT_TRUE(f.recorder.wait_for(1));
  EXPECT_EQ(f.recorder.activities().front(),
            HostActivity(HostActivity::Files{TransferDirection::sent, 0, 0, "Not now."}));

  const std::string gone_later = f.offer({f.temp.path() / "report.txt"});
  fs::remove(f.report);
  struct Case {
    const char* name;
    std::string token;
    std::string reason;
  };
  const Case cases[] = {
      {"the same token again", token, "Those files are no longer on offer. Copy them again."},
      {"an unknown token", "0123456789abcdef0123456789abcdef", "Those files are no longer on offer. Copy them again."},
      {"the file went after it was offered", gone_later, "report.txt can't be read."},
  };
  for (const auto& c : cases) {
    session.handle_message(CM::FetchFiles{c.token});
    EXPECT_EQ(f.next_message(), ControlMessage(CM::FileRefused{c.reason})) << c.name;
  }
  // Locked: the viewer hears of the lock, then the refusal; the offer stays.
  f.platform->set_locked(true);
  session.handle_message(CM::FetchFiles{other});
  EXPECT_EQ(f.next_message(), ControlMessage(CM::HostLock{true}));
  EXPECT_EQ(f.next_message(), ControlMessage(CM::FileRefused{"Desk is locked."}));
  EXPECT_TRUE(f.shared->offers.take(other));
}

// Answers with no sending to go to are dropped without a word.
TEST(HostFilesOut, AnswersWithoutASendingAreDropped) {
  Fixture f;
  HostSession session = f.session();
  session.handle_message(CM::FileAccepted{});
  session.handle_message(CM::FileRefused{"No."});
  session.handle_message(CM::FileSaved{"a"});
  session.handle_message(CM::FileFailed{"No."});
  EXPECT_FALSE(f.writer.second.try_recv().has_value());
  EXPECT_TRUE(f.recorder.activities().empty());
}

TEST(HostFilesOut, DragExitedOnTheSession) {
  Fixture f;
  HostSession session = f.session();
  session.handle_message(CM::DragExited{7});
  EXPECT_EQ(f.next_message(), ControlMessage(CM::DragAnswer{7, DragAnswer::NotFiles{}}));
  f.platform->set_locked(true);
  session.handle_message(CM::DragExited{7});
  EXPECT_EQ(f.next_message(), ControlMessage(CM::HostLock{true}));
  EXPECT_EQ(f.next_message(), ControlMessage(CM::DragAnswer{7, DragAnswer::Refused{"Desk is locked."}}));
  EXPECT_TRUE(f.platform->calls("catch_drag").empty());
}

// The answer to a drag leaving a portal, and what it does to the held left
// button: once files were caught, the end of the stream no longer releases it.
TEST(HostFilesOut, DragAnswersAndTheHeldLeftButton) {
  enum class Lock { never, after_the_catch };
  struct Case {
    const char* name;
    std::vector<MouseButton> held;
    CaughtDrag caught;
    Lock lock;
    const char* answer;  // "files", or the refusal, or "" for notFiles
    bool left_still_held;
    std::size_t catches;
  };
  Fixture f;
  const fs::path folder = f.temp.path() / "photos";
  fs::create_directory(folder);
  const Case cases[] = {
      {"the left button is not held", {MouseButton::Right}, CaughtDrag{CaughtDrag::Files{{f.report}}}, Lock::never, "",
       false, 0},
      {"nothing is dragged", {MouseButton::Left}, CaughtDrag{CaughtDrag::NotFiles{}}, Lock::never, "", true, 1},
      {"the drag can't be caught", {MouseButton::Left}, CaughtDrag{CaughtDrag::Refused{"The drag went astray."}},
       Lock::never, "The drag went astray.", true, 1},
      {"locked once caught", {MouseButton::Left}, CaughtDrag{CaughtDrag::Files{{f.report}}}, Lock::after_the_catch,
       "Desk is locked.", false, 1},
      {"a folder", {MouseButton::Left}, CaughtDrag{CaughtDrag::Files{{folder}}}, Lock::never,
       "Folders can't be dragged out yet.", false, 1},
      {"files", {MouseButton::Right, MouseButton::Left}, CaughtDrag{CaughtDrag::Files{{f.report}}}, Lock::never,
       "files", false, 1},
  };
  const RemoteWindow window{};
  for (const auto& c : cases) {
    auto platform = std::make_shared<testing::ScriptedPlatform>(f.clock, "Desk");
    platform->set_drag(c.caught);
    HeldInput held;
    held.buttons = c.held;
    std::size_t checks = 0;
    auto check_lock = [&] {
      ++checks;
      return c.lock == Lock::after_the_catch;
    };
    const DragAnswer answer = answer_drag_exit(&held, &window, check_lock, *platform, f.shared->offers, "Desk");
    if (std::string(c.answer) == "files") {
      const auto* files = answer.get_if<DragAnswer::Files>();
      ASSERT_NE(files, nullptr) << c.name;
      EXPECT_EQ(files->offer, (FileOffer{{{"report.txt", 9}}, FileDestination::clipboard})) << c.name;
      EXPECT_EQ(f.shared->offers.take(files->token), std::vector<fs::path>{f.report}) << c.name;
    } else if (std::string(c.answer).empty()) {
      EXPECT_EQ(answer, DragAnswer(DragAnswer::NotFiles{})) << c.name;
    } else {
      EXPECT_EQ(answer, DragAnswer(DragAnswer::Refused{c.answer})) << c.name;
    }
    EXPECT_EQ(platform->calls("catch_drag").size(), c.catches) << c.name;
    // The stream's end releases what is still held.
    bool left_released = false;
    for (const auto& event : release_held_events(held)) {
      if (const auto* up = event.get_if<InputEvent::MouseUp>()) left_released |= up->button == MouseButton::Left;
    }
    EXPECT_EQ(left_released, c.left_still_held) << c.name;
  }
  // An unknown stream is not asked about.
  auto platform = std::make_shared<testing::ScriptedPlatform>(f.clock, "Desk");
  EXPECT_EQ(answer_drag_exit(nullptr, nullptr, [] { return false; }, *platform, f.shared->offers, "Desk"),
            DragAnswer(DragAnswer::NotFiles{}));
  EXPECT_TRUE(platform->calls("catch_drag").empty());
}

}  // namespace
}  // namespace pavrel::host_files_out_test
