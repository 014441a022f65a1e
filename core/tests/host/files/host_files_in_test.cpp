// Files and clipboard contents that the viewer sends to a host session: the
// refusals of an offer, the space promised across sessions, the order of a
// paste's last steps, and every way a transfer ends giving its space back
// and leaving no partial file behind.

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pavrel/testing/writer_queues.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/host_session.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/testing/activity_recorder.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::host_files_in_test {
namespace {

namespace fs = std::filesystem;
using A = HostActivity;
using M = ControlMessage;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

ControlMessage decode_item(WriterItem item) {
  Bytes bytes = *frame_of(item);
  auto frame = decode_frame(bytes);
  EXPECT_TRUE(frame && std::holds_alternative<Frame>(*frame));
  auto message = decode_control_message(std::get<Frame>(*frame).payload);
  EXPECT_TRUE(message.has_value());
  return std::move(*message);
}

// The control messages queued so far (the close item is skipped).
std::vector<ControlMessage> drain(WriterReceiver& queue) {
  std::vector<ControlMessage> messages;
  for (;;) {
    auto item = queue.try_recv();
    if (!item) return messages;
    if (std::holds_alternative<WriterItem::Close>(item->value())) continue;
    messages.push_back(decode_item(std::move(*item)));
  }
}

// Every file and folder under the folder, as paths relative to it.
std::vector<std::string> contents(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    found.push_back(fs::relative(entry.path(), folder).generic_string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::uint64_t promised(HostShared& shared) { return *shared.promised.lock(); }

struct Fixture {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<testing::ScriptedPlatform> platform = std::make_shared<testing::ScriptedPlatform>(clock, "Desk");
  testing::ActivityRecorder recorder;
  HostOptions options;
  std::shared_ptr<HostShared> shared = std::make_shared<HostShared>();
  std::pair<WriterSender, WriterReceiver> writer = pavrel::testing::unbounded_writer_queue();
  std::pair<Sender<SessionInput>, Receiver<SessionInput>> inbox = make_channel<SessionInput>();
  testing::TempFolder temp;
  FileFolders folders{temp.path() / "Downloads", temp.path() / "Pasted", temp.path() / "Offered"};

  Fixture() {
    options.clock = clock;
    options.activity = recorder.callback();
    fs::create_directories(folders.downloads);
    platform->set_file_folders(folders);
  }
  HostSession session() {
    HostSession s = HostSession::create(writer.first, inbox.first, platform, options, false);
    s.set_computer_name("Desk");
    s.set_shared(shared);
    return s;
  }
  // Runs the session over the inputs until the connection ends; gives what
  // it sent.
  std::vector<ControlMessage> run(HostSession& session, std::vector<SessionInput> inputs) {
    for (auto& input : inputs) inbox.first.send(std::move(input));
    inbox.first.send(SessionInput::Closed{});
    auto [sender, receiver] = make_channel<SessionInput>();
    session.close(session.run(std::exchange(inbox.second, std::move(receiver))));
    inbox.first = std::move(sender);
    return drain(writer.second);
  }
};

SessionInput message(ControlMessage m) { return SessionInput::Message{std::move(m)}; }
SessionInput data(std::string_view text) { return SessionInput::FileData{bytes_of(text)}; }
SessionInput end_of(std::string_view text) { return message(M::FileEnd{sha256_text(bytes_of(text))}); }

ControlMessage offer(std::vector<OfferedFile> files, FileDestination destination = FileDestination::downloads) {
  return M::FileOffer{FileOffer{std::move(files), destination}};
}

constexpr std::int64_t kMaxSize = std::numeric_limits<std::int64_t>::max();

TEST(HostFilesIn, OffersAreRefusedOrAcceptedAsTheTableSays) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    ControlMessage offer;
    std::vector<ControlMessage> answer;
  };
  const auto none = [](Fixture&) {};
  const std::vector<Case> cases = {
      {"locked", [](Fixture& f) { f.platform->set_locked(true); }, offer({{"a", 1}}),
       {M::HostLock{true}, M::FileRefused{"Desk is locked."}}},
      {"no file folders", [](Fixture& f) { f.platform->set_file_folders(std::nullopt); }, offer({{"a", 1}}),
       {M::FileRefused{"Desk doesn't take files."}}},
      {"no files", none, offer({}), {M::FileRefused{"Nothing usable was offered."}}},
      {"a size of 2^63", none, offer({{"a", 1}, {"b", std::numeric_limits<std::int64_t>::min()}}),
       {M::FileRefused{"Nothing usable was offered."}}},
      {"a size of 2^64 - 1", none, offer({{"a", -1}}), {M::FileRefused{"Nothing usable was offered."}}},
      {"one byte over 20 GiB", none, offer({{"a", 21'474'836'480}, {"b", 1}}),
       {M::FileRefused{"That's too much to send at once."}}},
      {"a total that saturates", none, offer({{"a", kMaxSize}, {"b", kMaxSize}, {"c", kMaxSize}}),
       {M::FileRefused{"That's too much to send at once."}}},
      // Exactly 20 GiB goes on to the space test, which this disk fails.
      {"exactly 20 GiB", [](Fixture& f) { f.platform->set_free_space(1'000'000'000); },
       offer({{"a", 21'474'836'479}, {"b", 1}}), {M::FileRefused{"There isn't enough space on Desk."}}},
      {"Downloads missing",
       [](Fixture& f) { fs::remove(f.folders.downloads); }, offer({{"a", 1}}),
       {M::FileRefused{"Couldn't write to Downloads."}}},
      {"Downloads a file",
       [](Fixture& f) {
         fs::remove(f.folders.downloads);
         write_text(f.folders.downloads, "x");
       },
       offer({{"a", 1}}), {M::FileRefused{"Couldn't write to Downloads."}}},
      {"the paste folder under a file",
       [](Fixture& f) { write_text(f.folders.pasted, "x"); },
       offer({{"a", 1}}, FileDestination::clipboard), {M::FileRefused{"Couldn't write to the paste folder."}}},
      {"1 GB free, 600,000,000 offered", [](Fixture& f) { f.platform->set_free_space(1'000'000'000); },
       offer({{"a", 600'000'000}}), {M::FileRefused{"There isn't enough space on Desk."}}},
      {"a paste without space", [](Fixture& f) { f.platform->set_free_space(1'000'000'000); },
       offer({{"a", 600'000'000}}, FileDestination::clipboard), {M::FileRefused{"There isn't enough space on Desk."}}},
      {"1 GB free, 400,000,000 offered", [](Fixture& f) { f.platform->set_free_space(1'000'000'000); },
       offer({{"a", 400'000'000}}), {M::FileAccepted{}}},
      {"free space unknown", none, offer({{"a", 21'474'836'480}}), {M::FileAccepted{}}},
      {"a paste", none, offer({{"a", 1}}, FileDestination::clipboard), {M::FileAccepted{}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.setup(f);
    {
      HostSession session = f.session();
      session.handle_message(c.offer);
      EXPECT_EQ(drain(f.writer.second), c.answer) << c.name;
      EXPECT_EQ(session.receiving(), c.answer.back().is<M::FileAccepted>()) << c.name;
      // A paste folder made for a refused offer is gone again.
      if (!session.receiving() && fs::is_directory(f.folders.pasted)) {
        EXPECT_EQ(contents(f.folders.pasted), std::vector<std::string>{}) << c.name;
      }
    }
    EXPECT_EQ(promised(*f.shared), 0u) << c.name;
    EXPECT_TRUE(f.recorder.activities().empty()) << c.name;
  }
}

// The free-space test of one session's offer counts what the others were
// promised; each promise comes back when its session lets go of it.
TEST(HostFilesIn, SessionsOfOneServerShareTheirPromises) {
  Fixture f;
  f.platform->set_free_space(kKeptFreeBytes + 1'000);
  HostSession first = f.session();
  HostSession second = f.session();
  first.handle_message(offer({{"a", 600}}));
  EXPECT_EQ(promised(*f.shared), 600u);
  second.handle_message(offer({{"b", 401}}));  // 401 + 600 + the kept 500 MiB > free
  second.handle_message(offer({{"b", 400}}));
  EXPECT_EQ(promised(*f.shared), 1'000u);
  const std::vector<ControlMessage> answers = {M::FileAccepted{}, M::FileRefused{"There isn't enough space on Desk."},
                                               M::FileAccepted{}};
  EXPECT_EQ(drain(f.writer.second), answers);
  // A second offer while one is under way is refused and disturbs nothing.
  first.handle_message(offer({{"c", 1}}));
  EXPECT_EQ(drain(f.writer.second), std::vector<ControlMessage>{M::FileRefused{"Another transfer is already under way."}});
  EXPECT_EQ(promised(*f.shared), 1'000u);
  first.fail_receiving("gone");
  EXPECT_EQ(promised(*f.shared), 400u);
  second.fail_receiving("gone");
  EXPECT_EQ(promised(*f.shared), 0u);
  // Both ask for the free space while "promised" is held, never at once.
  EXPECT_EQ(f.platform->calls("free_space").size(), 3u);
}

// The received files land under safe names beside what is there, never
// replacing it, each marked before it shows.
TEST(HostFilesIn, DownloadsGetSafeNamesAndMarks) {
  Fixture f;
  write_text(f.folders.downloads / "evil.txt", "mine");
  HostSession session = f.session();
  const auto sent = f.run(session, {message(offer({{"..\\..\\evil.txt", 4}, {"../b.bin", 3}})), data("evil"),
                                    end_of("evil"), data("b"), data("in"), end_of("bin")});
  const std::vector<ControlMessage> expected = {M::FileAccepted{}, M::FileSaved{"evil 2.txt"}, M::FileSaved{"b.bin"}};
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(contents(f.folders.downloads), (std::vector<std::string>{"b.bin", "evil 2.txt", "evil.txt"}));
  EXPECT_EQ(read_text(f.folders.downloads / "evil.txt"), "mine");
  EXPECT_EQ(read_text(f.folders.downloads / "evil 2.txt"), "evil");
  EXPECT_EQ(f.platform->calls("mark_downloaded").size(), 2u);
  EXPECT_EQ(f.recorder.activities(), (std::vector<HostActivity>{A::Files{TransferDirection::received, 2, 7, {}}}));
  EXPECT_EQ(promised(*f.shared), 0u);
  EXPECT_FALSE(session.receiving());
}

// A paste of three files: the files go on the clipboard after the third
// fileEnd, then the transfer is reported, then the third fileSaved goes.
TEST(HostFilesIn, APasteReachesTheClipboardBeforeItsLastFileSaved) {
  Fixture f;
  std::vector<std::string> order;
  f.platform->set_on_call([&](std::string_view op) {
    if (op == "put_files_on_clipboard") {
      for (const auto& m : drain(f.writer.second)) order.push_back(std::string(m.name()));
      order.emplace_back("on the clipboard");
    }
  });
  f.options.activity = [&, record = f.recorder.callback()](HostActivity activity) {
    for (const auto& m : drain(f.writer.second)) order.push_back(std::string(m.name()));
    order.emplace_back("reported");
    record(std::move(activity));
  };
  HostSession session = f.session();
  const auto sent = f.run(session, {message(offer({{"a.txt", 1}, {"b.txt", 2}, {"c.txt", 3}}, FileDestination::clipboard)),
                                    data("a"), end_of("a"), data("bb"), end_of("bb"), data("ccc"), end_of("ccc")});
  for (const auto& m : sent) order.push_back(std::string(m.name()));
  const std::vector<std::string> expected = {"fileAccepted", "fileSaved", "fileSaved", "on the clipboard",
                                             "reported",     "fileSaved"};
  EXPECT_EQ(order, expected);

  const auto pasted = f.platform->pasted_files();
  ASSERT_EQ(pasted.size(), 1u);
  ASSERT_EQ(pasted[0].size(), 3u);
  // In a fresh folder of the paste folder, which stays.
  const fs::path folder = pasted[0][0].parent_path();
  EXPECT_EQ(folder.parent_path(), f.folders.pasted);
  EXPECT_EQ(pasted[0], (std::vector<fs::path>{folder / "a.txt", folder / "b.txt", folder / "c.txt"}));
  EXPECT_EQ(*f.shared->pasted.lock(), pasted[0]);
  // The clipboard's new number is this computer's own write.
  EXPECT_EQ(*f.shared->own_clipboard.lock(), session.clipboard_sequence());
  EXPECT_EQ(session.clipboard_sequence(), 2u);
  EXPECT_EQ(f.recorder.activities(), (std::vector<HostActivity>{A::Files{TransferDirection::received, 3, 6, {}}}));
  EXPECT_EQ(read_text(folder / "c.txt"), "ccc");
}

// Every way a transfer ends: the promise comes back, no partial file stays,
// a paste folder goes with its files, Downloads keeps what was saved, and
// the viewer and the activity hear the reason.
TEST(HostFilesIn, EveryEndGivesThePromiseBack) {
  const auto lock_after_marks = [](std::size_t n) {
    return [n](Fixture& f) {
      // The platform runs a copy of the hook each time: the count is shared.
      f.platform->set_on_call([&f, n, seen = std::make_shared<std::size_t>(0)](std::string_view op) {
        if (op == "mark_downloaded" && ++*seen == n) f.platform->set_locked(true);
      });
    };
  };
  struct Case {
    const char* name;
    FileDestination destination;
    std::function<void(Fixture&)> setup;
    std::vector<SessionInput> inputs;  // after the offer of a.txt (1), b.txt (2) and c.txt (3)
    std::vector<ControlMessage> answer;
    std::optional<A::Files> report;
    std::vector<std::string> kept;  // in Downloads
    std::string second = "b.txt";   // the name of the second file offered
  };
  const auto none = [](Fixture&) {};
  std::vector<Case> cases;
  const auto add = [&](Case c) { cases.push_back(std::move(c)); };
  add({"all saved", FileDestination::downloads, none,
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("bb")), v.push_back(end_of("bb"));
         v.push_back(data("ccc")), v.push_back(end_of("ccc"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileSaved{"b.txt"}, M::FileSaved{"c.txt"}},
       A::Files{TransferDirection::received, 3, 6, {}}, {"a.txt", "b.txt", "c.txt"}});
  add({"a wrong hash", FileDestination::downloads, none,
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("bb")), v.push_back(end_of("xx"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileFailed{"b.txt didn't arrive whole."}},
       A::Files{TransferDirection::received, 1, 3, "b.txt didn't arrive whole."}, {"a.txt"}});
  // The viewer's name comes back in the text as valid UTF-8, or the viewer
  // could not read the message.
  add({"a name that is not UTF-8", FileDestination::downloads, none,
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(end_of("bb"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileFailed{"b\xef\xbf\xbd.txt didn't arrive whole."}},
       A::Files{TransferDirection::received, 1, 1, "b\xef\xbf\xbd.txt didn't arrive whole."}, {"a.txt"},
       "b\xff.txt"});
  // An offered name that would put a forged line into the host's activity
  // is told by its safe name, on one line.
  add({"a name with a line break", FileDestination::downloads, none,
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(end_of("bb"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileFailed{"evilViewer left.txt didn't arrive whole."}},
       A::Files{TransferDirection::received, 1, 1, "evilViewer left.txt didn't arrive whole."}, {"a.txt"},
       "evil\nViewer left.txt"});
  add({"more than offered", FileDestination::clipboard, none,
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("bbb"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileFailed{"More arrived than was offered for b.txt."}},
       A::Files{TransferDirection::received, 1, 1, "More arrived than was offered for b.txt."}, {}});
  add({"locked between two ends of a paste", FileDestination::clipboard, lock_after_marks(2),
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("bb")), v.push_back(end_of("bb"));
         v.push_back(data("ccc")), v.push_back(end_of("ccc"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileSaved{"b.txt"}, M::HostLock{true},
        M::FileFailed{"Desk was locked."}},
       A::Files{TransferDirection::received, 2, 3, "Desk was locked."}, {}});
  add({"locked between two ends into Downloads", FileDestination::downloads, lock_after_marks(2),
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("bb")), v.push_back(end_of("bb"));
         v.push_back(end_of("ccc"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileSaved{"b.txt"}, M::HostLock{true},
        M::FileFailed{"Desk was locked."}},
       A::Files{TransferDirection::received, 2, 3, "Desk was locked."}, {"a.txt", "b.txt"}});
  add({"locked before the paste goes on the clipboard", FileDestination::clipboard, lock_after_marks(3),
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("bb")), v.push_back(end_of("bb"));
         v.push_back(data("ccc")), v.push_back(end_of("ccc"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileSaved{"b.txt"}, M::HostLock{true},
        M::FileFailed{"Desk was locked."}},
       A::Files{TransferDirection::received, 3, 6, "Desk was locked."}, {}});
  add({"the clipboard busy", FileDestination::clipboard,
       [](Fixture& f) { f.platform->fail_put_files("busy"); },
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("bb")), v.push_back(end_of("bb"));
         v.push_back(data("ccc")), v.push_back(end_of("ccc"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}, M::FileSaved{"b.txt"},
        M::FileFailed{"Desk's clipboard was busy, so nothing was pasted. Try again."}},
       A::Files{TransferDirection::received, 3, 6, "Desk's clipboard was busy, so nothing was pasted. Try again."},
       {}});
  add({"marking fails", FileDestination::downloads,
       [](Fixture& f) { f.platform->fail_marking(IoError{IoKind::Other, "no", std::nullopt}); },
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileFailed{"a.txt couldn't be marked as downloaded, so it wasn't kept."}},
       A::Files{TransferDirection::received, 0, 1, "a.txt couldn't be marked as downloaded, so it wasn't kept."},
       {}});
  add({"the connection ends midway", FileDestination::clipboard, none,
       [] {
         std::vector<SessionInput> v;
         v.push_back(data("a")), v.push_back(end_of("a")), v.push_back(data("b"));
         return v;
       }(),
       {M::FileAccepted{}, M::FileSaved{"a.txt"}}, std::nullopt, {}});
  add({"the viewer's answers reach no sending here", FileDestination::downloads, none,
       [] {
         std::vector<SessionInput> v;
         v.push_back(message(M::FileFailed{"ignored"})), v.push_back(message(M::FileSaved{"a.txt"}));
         return v;
       }(),
       {M::FileAccepted{}}, std::nullopt, {}});

  for (auto& c : cases) {
    Fixture f;
    c.setup(f);
    std::vector<SessionInput> inputs;
    inputs.push_back(message(offer({{"a.txt", 1}, {c.second, 2}, {"c.txt", 3}}, c.destination)));
    for (auto& input : c.inputs) inputs.push_back(std::move(input));
    {
      HostSession session = f.session();
      EXPECT_EQ(f.run(session, std::move(inputs)), c.answer) << c.name;
    }
    EXPECT_EQ(promised(*f.shared), 0u) << c.name;
    EXPECT_EQ(contents(f.folders.downloads), c.kept) << c.name;
    if (c.destination == FileDestination::clipboard && !(c.report && !c.report->error)) {
      EXPECT_EQ(contents(f.folders.pasted), std::vector<std::string>{}) << c.name;
    }
    std::vector<HostActivity> reports;
    if (c.report) reports.push_back(*c.report);
    EXPECT_EQ(f.recorder.activities(), reports) << c.name;
  }
}

// A transfer gives its promise back as its bytes are written, never more
// than was promised, and file bytes always leave the read budget.
TEST(HostFilesIn, WrittenBytesLeaveThePromiseAndTheBudget) {
  Fixture f;
  auto budget = std::make_shared<ReadBudget>();
  HostSession session = f.session();
  session.set_read_budget(budget);
  budget->take(9);
  std::uint64_t during = 0;
  f.platform->set_on_call([&](std::string_view op) {
    if (op == "mark_downloaded") during = promised(*f.shared);
  });
  // Without a transfer an end is ignored and bytes are dropped.
  EXPECT_EQ(f.run(session, {message(M::FileEnd{"00"}), data("xyz")}), std::vector<ControlMessage>{});
  EXPECT_EQ(budget->queued().bytes, 6u);
  f.run(session, {message(offer({{"a.txt", 4}, {"b.txt", 2}})), data("abcd"), end_of("abcd")});
  EXPECT_EQ(during, 2u);
  EXPECT_TRUE(session.receiving());
  EXPECT_EQ(promised(*f.shared), 2u);
  EXPECT_EQ(budget->queued().bytes, 2u);  // the 4 bytes came back
  session.fail_receiving("gone");
  EXPECT_EQ(promised(*f.shared), 0u);
}

TEST(HostFilesIn, TheViewersClipboardIsWrittenHere) {
  struct Case {
    const char* name;
    bool locked;
    ClipboardPayload payload;
    std::vector<ClipboardPayload> written;
    std::vector<HostActivity> reports;
  };
  ClipboardPayload text;
  text.text = "hello";
  ClipboardPayload oversize;
  oversize.text = std::string(kClipboardTextLimit + 1, 'x');
  oversize.png = Bytes(kClipboardPngLimit + 1);
  ClipboardPayload mixed = text;
  mixed.html = Bytes(kClipboardHtmlLimit + 1);
  mixed.png = Bytes{1, 2, 3};
  ClipboardPayload mixed_kept = text;
  mixed_kept.png = Bytes{1, 2, 3};
  const Case cases[] = {
      {"text", false, text, {text}, {A::Clipboard{TransferDirection::received, {"text"}}}},
      {"oversize parts dropped", false, mixed, {mixed_kept},
       {A::Clipboard{TransferDirection::received, {"text", "png"}}}},
      {"only oversize parts", false, oversize, {}, {}},
      {"nothing", false, ClipboardPayload{}, {}, {}},
      {"locked", true, text, {}, {}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.platform->set_locked(c.locked);
    HostSession session = f.session();
    session.handle_message(M::Clipboard{c.payload});
    EXPECT_EQ(f.platform->written_clipboards(), c.written) << c.name;
    EXPECT_EQ(f.recorder.activities(), c.reports) << c.name;
    const std::optional<std::uint32_t> own =
        c.written.empty() ? std::nullopt : std::optional<std::uint32_t>(2);
    EXPECT_EQ(*f.shared->own_clipboard.lock(), own) << c.name;
    EXPECT_EQ(session.clipboard_sequence(), c.written.empty() ? 1u : 2u) << c.name;
  }
}

}  // namespace
}  // namespace pavrel::host_files_in_test
