// File transfers between a viewer link and its host over real TCP on
// 127.0.0.1: the scripted host speaks the host's side of the file exchange
// on the second session each transfer opens, with real files on the
// viewer's side under the fake platform's data folder.

#include <gtest/gtest.h>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/channel/admission.hpp"
#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/transfer/portal_files.hpp"
#include "pavrel/core/viewer/transfer/receive_files.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/testing/fake_viewer_platform.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_host.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"

namespace pavrel::viewer_transfer_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using CM = ControlMessage;
using PE = PortalEvent;

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;
constexpr std::uint8_t kOtherHost = 3;

AccountLog shared_log() {
  return testing::LogBuilder(testing::identity(kViewer), "account")
      .add(testing::identity(kHost))
      .add(testing::identity(kOtherHost))
      .log();
}

Bytes pattern(std::size_t size, std::uint8_t seed = 7) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 31);
  return bytes;
}

Bytes file_data(std::span<const std::uint8_t> bytes) { return encode_frame(FrameKind::FileData, bytes); }

Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every file below the folder, recursively. A transfer's thread may delete
// files and folders while the walk runs: the walk starts again then, so a
// test waiting on the count never sees a half-walked tree.
std::vector<fs::path> files_under(const fs::path& folder) {
  for (;;) {
    std::vector<fs::path> found;
    std::error_code error;
    if (!fs::exists(folder, error)) return found;
    fs::recursive_directory_iterator it(folder, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
      std::error_code kind_error;
      if (!it->is_directory(kind_error) && !kind_error) found.push_back(it->path());
    }
    if (!error) return found;
  }
}

// A temporary folder, removed afterwards.
struct TestFolder {
  TestFolder() : path(fresh_folder_in(fs::temp_directory_path() / "pavrel-transfer-tests")) {
    fs::create_directories(path);
  }
  ~TestFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path path;
};

struct HostFile {
  std::string name;
  Bytes bytes;
};

FileOffer offer_of(const std::vector<HostFile>& files) {
  FileOffer offer;
  for (const auto& f : files) offer.files.push_back(OfferedFile{f.name, static_cast<std::int64_t>(f.bytes.size())});
  return offer;
}

template <class T>
T expect_message(testing::HostPeer& peer) {
  auto message = peer.next_message();
  if (!message) {
    ADD_FAILURE() << message.error().message();
    return T{};
  }
  const T* wanted = message->get_if<T>();
  if (wanted == nullptr) {
    ADD_FAILURE() << "unexpected " << message->name();
    return T{};
  }
  return *wanted;
}

// A link connected to the scripted host with one portal, A, on window 10;
// the user has just given A input, so the host's copied files are taken.
// The link waits `session_timeout` for a session to open.
class Linked {
 public:
  explicit Linked(std::chrono::milliseconds session_timeout = PeerOptions{}.session_timeout)
      : host(kHost, shared_log()) {
    LinkConfig config = LinkConfig::create();
    config.peer_options.name = "Viewer";
    config.peer_options.session_timeout = session_timeout;
    config.first_delay = 10ms;
    config.platform = platform;
    config.clock = clock;
    config.transfer_logger = std::make_shared<std::function<void(const HostActivity&)>>(
        [this](const HostActivity& activity) {
          std::lock_guard held(records_mutex);
          records.push_back(activity);
        });
    link = ViewerLink::start(host.address(), account, std::move(config));
    auto accepted = host.accept();
    EXPECT_TRUE(accepted.has_value());
    peer.emplace(std::move(*accepted));
    EXPECT_TRUE(peer->next_message().has_value());  // listWindows
    a.emplace(link->open_portal(10, 1.0));
    EXPECT_TRUE(peer->next_message().has_value());  // openStream
    a->send_input(InputEvent::MouseDown{});
    // The link took the hello's name, which the notices use, before it
    // asked for the window list.
    EXPECT_EQ(link->snapshot().host_name, "Desk");
  }

  // Every thread of the link (its own and its transfers') ends after the
  // stop; the logger they call points into this fixture.
  ~Linked() {
    std::weak_ptr<ViewerLink> weak = link;
    link->stop();
    a.reset();
    link->close();
    link.reset();
    EXPECT_TRUE(weak.expired()) << "the link and its transfers let the link go";
  }

  // The next event of portal A that is a notice or a cleared notice.
  std::optional<PortalEvent> next_notice(std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= 0s) return std::nullopt;
      auto event = a->events().recv_until(std::chrono::steady_clock::now() + left);
      if (!event) return std::nullopt;
      if (event->is<PE::Notice>() || event->is<PE::ClearNotice>()) return std::move(*event);
    }
  }

  // Waits for the event, skipping others; false when it does not come.
  bool wait_for(const PortalEvent& wanted, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      auto event = a->events().recv_until(std::chrono::steady_clock::now() + left);
      if (!event) return false;
      if (*event == wanted) return true;
    }
  }

  // The first notice that is not a progress or waiting notice (sticky).
  std::optional<PortalEvent> final_notice() {
    for (;;) {
      auto event = next_notice();
      if (!event) return event;
      if (const auto* notice = event->get_if<PE::Notice>(); notice != nullptr && notice->sticky) continue;
      return event;
    }
  }

  // Accepts the transfer's session and answers its fetch with the offer.
  testing::HostPeer serve_offer(const std::string& token, const FileOffer& offer) {
    auto accepted = host.accept();
    EXPECT_TRUE(accepted.has_value()) << accepted.error().message();
    testing::HostPeer transfer = std::move(*accepted);
    EXPECT_EQ(expect_message<CM::FetchFiles>(transfer).token, token);
    EXPECT_TRUE(transfer.send(CM::FileOffer{offer}));
    return transfer;
  }

  // Sends one file's bytes and end; the viewer's answer.
  static CM saved_answer(testing::HostPeer& transfer, const HostFile& file) {
    if (!file.bytes.empty()) {
      EXPECT_TRUE(transfer.write(file_data(file.bytes)));
    }
    EXPECT_TRUE(transfer.send(CM::FileEnd{sha256_text(file.bytes)}));
    auto answer = transfer.next_message();
    EXPECT_TRUE(answer.has_value());
    return answer ? *answer : CM(CM::FileFailed{"no answer"});
  }

  // A whole copy the host serves without fault.
  void serve_copy(const std::string& token, const std::vector<HostFile>& files) {
    testing::HostPeer transfer = serve_offer(token, offer_of(files));
    expect_message<CM::FileAccepted>(transfer);
    for (const auto& file : files) {
      CM answer = saved_answer(transfer, file);
      EXPECT_TRUE(answer.is<CM::FileSaved>()) << answer.name();
    }
  }

  std::vector<HostActivity> logged() {
    std::lock_guard held(records_mutex);
    return records;
  }

  fs::path copied() const { return platform->data_dir() / "Copied"; }

  testing::ScriptedHost host;
  std::shared_ptr<AccountHandle> account = testing::handle_for(testing::identity(kViewer), shared_log());
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<testing::FakeViewerPlatform> platform = std::make_shared<testing::FakeViewerPlatform>();
  std::shared_ptr<ViewerLink> link;
  std::optional<testing::HostPeer> peer;
  std::optional<PortalHandle> a;
  std::mutex records_mutex;
  std::vector<HostActivity> records;
};

PortalEvent notice(std::string text) { return PE::Notice{std::move(text), false, false}; }

TEST(ViewerTransfer, CopiedHostFilesEndOnTheClipboardOrSayWhyNot) {
  struct Row {
    const char* name;
    PutFilesResult put;
    bool copied_here_meanwhile;
    std::string text;
  };
  const Row rows[] = {
      {"placed", PutFilesResult::Placed, false,
       "Copied \u201Cnotes.txt\u201D from Desk. Ctrl+V pastes it on this computer."},
      {"deferred", PutFilesResult::Deferred, false,
       "Copied \u201Cnotes.txt\u201D from Desk, ready for the clipboard when you come back to this window."},
      {"busy", PutFilesResult::Busy, false,
       "Couldn't copy \u201Cnotes.txt\u201D from Desk. Another app is using the clipboard."},
      {"copied here meanwhile", PutFilesResult::Placed, true,
       "\u201Cnotes.txt\u201D arrived, but something else was copied here since, so the clipboard was left alone."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Linked l;
    l.platform->set_put_files_result(row.put);
    const HostFile file{"notes.txt", pattern(300'000)};
    ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", offer_of({file})}));
    testing::HostPeer transfer = l.serve_offer("tok", offer_of({file}));
    expect_message<CM::FileAccepted>(transfer);
    if (row.copied_here_meanwhile) l.platform->set_clipboard_sequence(99);
    const CM answer = Linked::saved_answer(transfer, file);
    EXPECT_EQ(answer, CM(CM::FileSaved{"notes.txt"}));

    EXPECT_EQ(l.final_notice(), notice(row.text));
    const auto kept = files_under(l.copied());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].filename(), "notes.txt");
    EXPECT_EQ(read_all(kept[0]), file.bytes);
    EXPECT_EQ(l.platform->marked_downloaded().size(), 1u) << "every kept file is marked as downloaded";
    const auto calls = l.platform->put_files_calls();
    if (row.copied_here_meanwhile) {
      EXPECT_TRUE(calls.empty()) << "the user's own copy is left alone";
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], std::vector<fs::path>{kept[0]});
    }
    const auto records = l.logged();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], HostActivity(HostActivity::Files{TransferDirection::received, 1, 300'000, std::nullopt}));
    EXPECT_TRUE(l.link->lock_state()->transfer == std::nullopt) << "the finished copy leaves the slot";
  }
}

// A copy whose thread the system refuses: without the thread that puts its
// progress off, the progress shows at once and the copy goes on; without
// the copy's own thread, its session's writer or its reading ahead, the
// copy fails with the system's words and keeps nothing. The link serves on.
TEST(ViewerTransfer, ACopyWithoutItsThreadsSaysWhy) {
  const std::string failed =
      "Couldn't copy \u201Cnotes.txt\u201D from Desk. " + testing::ScriptedThreadStarts::refusal().message();
  enum class Host { serves, not_dialled, greets, is_asked };
  struct Row {
    const char* name;
    std::size_t after;  // the starts let through before the refused one
    Host host;          // how far the copy gets with the host
    std::string text;
  };
  const Row rows[] = {
      {"the delayed progress", 0, Host::serves,
       "Copied \u201Cnotes.txt\u201D from Desk. Ctrl+V pastes it on this computer."},
      {"the copy", 1, Host::not_dialled, failed},
      {"the copy's session writer", 2, Host::greets, failed},
      {"the copy's reading ahead", 3, Host::is_asked, failed},
  };
  const HostFile file{"notes.txt", pattern(300'000)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Linked l;
    testing::ScriptedThreadStarts starts;
    starts.refuse_next(row.after);
    ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", offer_of({file})}));
    switch (row.host) {
      case Host::serves:
        // At once, with the clock where it was.
        EXPECT_EQ(l.next_notice(), PortalEvent(PE::Notice{"Copying \u201Cnotes.txt\u201D from Desk\u2026 0%", true, true}));
        l.serve_copy("tok", {file});
        break;
      case Host::not_dialled:
        break;
      case Host::greets:
      case Host::is_asked: {
        auto accepted = l.host.accept();
        ASSERT_TRUE(accepted.has_value()) << accepted.error().message();
        if (row.host == Host::is_asked) {
          EXPECT_EQ(expect_message<CM::FetchFiles>(*accepted).token, "tok");
        }
        // The copy's session ends, at most with a goodbye.
        for (auto message = accepted->next_message(); message; message = accepted->next_message()) {
          EXPECT_TRUE(message->is<CM::Bye>()) << message->name();
        }
        break;
      }
    }
    EXPECT_EQ(l.final_notice(), notice(row.text));
    EXPECT_EQ(starts.refused(), 1u);
    EXPECT_EQ(files_under(l.copied()).size(), row.host == Host::serves ? 1u : 0u);
    // The link serves on: its session answers a window list request.
    l.link->request_window_list();
    for (;;) {
      auto message = l.peer->next_message();
      ASSERT_TRUE(message.has_value()) << message.error().message();
      if (message->is<CM::ListWindows>()) break;
    }
    // The delayed progress, where it started, ends at its time with nothing
    // left to show.
    if (row.after > 0) l.clock->wait_for_waiters(1);
    l.clock->advance(1s);
    EXPECT_TRUE(starts.wait_running(0)) << starts.running() << " threads of the copy still run";
  }
}

TEST(ViewerTransfer, CopiedFilesThatStayOnTheHost) {
  struct Row {
    const char* name;
    std::vector<OfferedFile> files;
    std::optional<TransferKind> running;
    std::string text;
  };
  const Row rows[] = {
      {"over 1 GB", {{"a", 600'000'000}, {"b", 400'000'001}}, std::nullopt,
       "Copied 2 files on Desk. That's more than 1 GB, so it stays there."},
      {"while a send runs", {{"a.txt", 5}}, TransferKind::Send,
       "Copied \u201Ca.txt\u201D on Desk, but other files are on their way, so it stays there."},
      {"while a drag is brought", {{"a", 5}, {"b", -3}}, TransferKind::Bring,
       "Copied 2 files on Desk, but other files are on their way, so it stays there."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Linked l;
    if (row.running) {
      auto state = l.link->lock_state();
      (void)l.link->begin_transfer(*state, *row.running, "x", std::nullopt);
    }
    ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", FileOffer{row.files, FileDestination::clipboard}}));
    EXPECT_EQ(l.final_notice(), notice(row.text));
    EXPECT_TRUE(files_under(l.copied()).empty());
  }
}

TEST(ViewerTransfer, ExactlyOneGigabyteIsTakenAndTooLittleSpaceFailsBeforeDialling) {
  Linked l;
  // Room above the 500 MiB kept free: 475,712,000 bytes.
  l.platform->set_free_space(1'000'000'000);
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"first", FileOffer{{{"movie.mp4", 600'000'000}}, {}}}));
  EXPECT_EQ(l.final_notice(),
            notice("Couldn't copy \u201Cmovie.mp4\u201D from Desk. There isn't enough space on this computer."));
  EXPECT_EQ(l.logged(), std::vector<HostActivity>{HostActivity(HostActivity::Files{
                            TransferDirection::received, 0, 0, "There isn't enough space on this computer."})});

  // The next connection the host sees is the next copy's: the first never dialled.
  l.platform->set_free_space(std::nullopt);
  const HostFile file{"small.txt", pattern(10)};
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"second", offer_of({file})}));
  l.serve_copy("second", {file});
  EXPECT_EQ(l.final_notice(), notice("Copied \u201Csmall.txt\u201D from Desk. Ctrl+V pastes it on this computer."));
}

TEST(ViewerTransfer, TheTransferSessionRefusesWhatTheLimitDoesNotHold) {
  // The host's later offer is checked again, whatever it said at first.
  struct Row {
    const char* name;
    FileOffer offer;
    std::string text;
  };
  const Row rows[] = {
      {"too much", FileOffer{{{"a", 500'000'000}, {"b", 500'000'001}}, {}}, "That's too much to bring at once."},
      {"nothing", FileOffer{}, "Nothing was offered."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Linked l;
    ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", FileOffer{{{"a", 1}}, {}}}));
    testing::HostPeer transfer = l.serve_offer("tok", row.offer);
    EXPECT_EQ(expect_message<CM::FileRefused>(transfer).reason, row.text);
    EXPECT_EQ(l.final_notice(), notice("Couldn't copy \u201Ca\u201D from Desk. " + row.text));
    EXPECT_FALSE(fs::exists(l.copied()) && !fs::is_empty(l.copied())) << "nothing is created";
  }
}

TEST(ViewerTransfer, ANewerCopyCancelsTheOneRunningAndDeletesItsFiles) {
  Linked l;
  const HostFile one{"one.txt", pattern(1000, 1)}, two{"two.txt", pattern(1000, 2)};
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"first", offer_of({one, two})}));
  testing::HostPeer first = l.serve_offer("first", offer_of({one, two}));
  expect_message<CM::FileAccepted>(first);
  EXPECT_TRUE(Linked::saved_answer(first, one).is<CM::FileSaved>());
  ASSERT_EQ(files_under(l.copied()).size(), 1u);

  const HostFile three{"three.txt", pattern(10, 3)};
  l.a->send_input(InputEvent::MouseDown{});
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"second", offer_of({three})}));
  l.serve_copy("second", {three});
  EXPECT_EQ(l.final_notice(), notice("Copied \u201Cthree.txt\u201D from Desk. Ctrl+V pastes it on this computer."));
  // The first copy's thread ends by itself once it sees its flag; closing
  // the link joins it.
  l.link->close();
  const auto kept = files_under(l.copied());
  ASSERT_EQ(kept.size(), 1u) << "the cancelled copy's file is deleted";
  EXPECT_EQ(kept[0].filename(), "three.txt");
}

// True once the viewer has sent something on the connection, left there for
// whoever reads it; false when the limit passes first.
bool viewer_sent(os::Socket& socket, std::chrono::milliseconds limit = 30s) {
  auto ready = socket.wait_readable(limit);
  return ready && *ready;
}

// True once the viewer has closed the connection, what it sent before read
// and let go; false when the limit passes first.
bool closed_by_viewer(os::Socket& socket, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  Bytes buffer(4'096);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    auto ready = socket.wait_readable(left);
    if (!ready) return true;  // reset: gone as well
    if (!*ready) return false;
    auto got = socket.read(buffer);
    if (!got || *got == 0) return true;
  }
}

// The host's end of one bring's connection, answering nothing: taken as it
// came, or admitted with the viewer's greeting left unanswered.
struct Unanswered {
  // A handle that sees the viewer's close.
  os::Socket raw;
  // Keeps an admitted connection open.
  std::optional<testing::HostPeer> admitted;
};

// A host that copies files again and again while the bring of the copy
// before still waits for the host to answer its connection: each newer copy
// ends the older bring's connection, rather than leaving it to wait out its
// time beside the newer one, and the newest copy arrives.
TEST(ViewerTransfer, ANewerCopyEndsTheOlderBringWhileItStillWaitsForTheHost) {
  struct Row {
    const char* name;
    bool admitted;
  };
  const Row rows[] = {{"its handshake unanswered", false}, {"admitted, its greeting unanswered", true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Longer than the row waits for anything: an older bring left to its
    // time would still hold its connection when the row looks.
    Linked l(10min);
    const HostFile file{"five.txt", pattern(10, 5)};
    std::optional<Unanswered> older;
    for (int n = 1; n <= 5; ++n) {
      SCOPED_TRACE(n);
      ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"copy" + std::to_string(n), offer_of({file})}));
      std::optional<os::Socket> dialled = l.host.accept_socket_within(30s);
      ASSERT_TRUE(dialled.has_value()) << "the copy's bring never dialled";
      Unanswered held;
      if (row.admitted) {
        auto stream = accept_peer(std::move(*dialled), l.host.account(), 30s);
        ASSERT_TRUE(stream.has_value()) << stream.error().message();
        auto raw = stream->duplicate_socket();
        ASSERT_TRUE(raw.has_value());
        held.raw = std::move(*raw);
        held.admitted.emplace(std::move(*stream));
        // The viewer greets the host, then waits for its greeting.
        auto hello = held.admitted->next_message();
        ASSERT_TRUE(hello && hello->is<CM::Hello>()) << "the bring never greeted the host";
      } else {
        held.raw = std::move(*dialled);
        // The viewer's first handshake message, after which it waits for
        // the host's.
        ASSERT_TRUE(viewer_sent(held.raw)) << "the bring never began its handshake";
      }
      if (older) {
        ASSERT_TRUE(closed_by_viewer(older->raw)) << "the older bring still held its connection";
      }
      older = std::move(held);
    }
    ConnResult<testing::HostPeer> newest = std::unexpected(ConnectionError::Closed{});
    if (row.admitted) {
      newest = std::move(*older->admitted);
      ASSERT_TRUE(newest->send(CM::Hello{testing::ScriptedHost::default_hello()}));
    } else {
      newest = l.host.admit(std::move(older->raw));
    }
    ASSERT_TRUE(newest.has_value()) << newest.error().message();
    EXPECT_EQ(expect_message<CM::FetchFiles>(*newest).token, "copy5");
    ASSERT_TRUE(newest->send(CM::FileOffer{offer_of({file})}));
    expect_message<CM::FileAccepted>(*newest);
    EXPECT_TRUE(Linked::saved_answer(*newest, file).is<CM::FileSaved>());
    EXPECT_EQ(l.final_notice(), notice("Copied \u201Cfive.txt\u201D from Desk. Ctrl+V pastes it on this computer."));
  }
}

TEST(ViewerTransfer, CancellingACopyDeletesWhatItKept) {
  struct Row {
    const char* name;
    bool progress_shown;
    std::optional<PortalEvent> last;
  };
  const Row rows[] = {
      {"before progress showed", false, PortalEvent(PE::ClearNotice{})},
      {"after progress showed", true, notice("Stopped copying 3 files.")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Linked l;
    const HostFile one{"1.txt", pattern(100, 1)}, two{"2.txt", pattern(100, 2)}, three{"3.txt", pattern(100, 3)};
    ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", offer_of({one, two, three})}));
    testing::HostPeer transfer = l.serve_offer("tok", offer_of({one, two, three}));
    expect_message<CM::FileAccepted>(transfer);
    if (row.progress_shown) {
      l.clock->wait_for_waiters(1);
      l.clock->advance(500ms);
      EXPECT_EQ(l.next_notice(), PortalEvent(PE::Notice{"Copying 3 files from Desk\u2026 0%", true, true}))
          << "a copy shows progress after 500 ms";
    }
    EXPECT_TRUE(Linked::saved_answer(transfer, one).is<CM::FileSaved>());
    ASSERT_TRUE(transfer.write(file_data(Bytes(two.bytes.begin(), two.bytes.begin() + 50))));
    // The viewer tells no one it wrote the chunk; the platform's file calls
    // count what reached the disk.
    ASSERT_TRUE(l.platform->wait_for_bytes_written(150, 30s));
    ASSERT_EQ(files_under(l.copied()).size(), 2u) << "the partial file was written";
    l.a->cancel_transfer();
    EXPECT_EQ(l.final_notice(), row.last);
    EXPECT_FALSE(fs::exists(l.copied()) && !fs::is_empty(l.copied()))
        << "the kept file, the partial file and the fresh folder are gone";
    const auto records = l.logged();
    ASSERT_EQ(records.size(), 1u) << *records[0].text() << " / " << *records.back().text();
    EXPECT_EQ(records[0], HostActivity(HostActivity::Files{TransferDirection::received, 0, 150, "Stopped."}));
  }
}

TEST(ViewerTransfer, AFailedDownloadedMarkDeletesThatFile) {
  Linked l;
  l.platform->fail_mark_downloaded(IoError{IoKind::Other, "no", std::nullopt});
  const HostFile file{"a.txt", pattern(20)};
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", offer_of({file})}));
  testing::HostPeer transfer = l.serve_offer("tok", offer_of({file}));
  expect_message<CM::FileAccepted>(transfer);
  const CM answer = Linked::saved_answer(transfer, file);
  ASSERT_TRUE(answer.is<CM::FileFailed>()) << answer.name();
  const auto notice_event = l.final_notice();
  ASSERT_TRUE(notice_event && notice_event->is<PE::Notice>());
  EXPECT_TRUE(notice_event->get_if<PE::Notice>()->text.starts_with("Couldn't copy \u201Ca.txt\u201D from Desk. "));
  EXPECT_TRUE(files_under(l.copied()).empty());
}

TEST(ViewerTransfer, WaitingKeepsATransferAliveAndSilenceEndsIt) {
  Linked l;
  const HostFile file{"a.txt", pattern(20)};
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", offer_of({file})}));
  auto accepted = l.host.accept();
  ASSERT_TRUE(accepted.has_value());
  testing::HostPeer transfer = std::move(*accepted);
  EXPECT_EQ(expect_message<CM::FetchFiles>(transfer).token, "tok");
  // 120 s pass, never 90 s without a word from the host.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(transfer.send(CM::FileWaiting{"Desk is busy."}));
    EXPECT_TRUE(l.wait_for(PE::Notice{"Desk is busy.", true, true})) << "shown sticky with Stop";
    l.clock->advance(60s);
  }
  ASSERT_TRUE(transfer.send(CM::FileOffer{offer_of({file})}));
  expect_message<CM::FileAccepted>(transfer);
  EXPECT_TRUE(Linked::saved_answer(transfer, file).is<CM::FileSaved>());
  EXPECT_TRUE(l.wait_for(notice("Copied \u201Ca.txt\u201D from Desk. Ctrl+V pastes it on this computer.")));

  // The next copy's host says nothing at all.
  l.a->send_input(InputEvent::MouseDown{});
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"quiet", offer_of({file})}));
  auto quiet = l.host.accept();
  ASSERT_TRUE(quiet.has_value());
  EXPECT_EQ(expect_message<CM::FetchFiles>(*quiet).token, "quiet");
  const PortalEvent lost = notice("Couldn't copy \u201Ca.txt\u201D from Desk. The connection was lost.");
  bool ended = false;
  // The transfer may take its first look at the clock after a move.
  for (int i = 0; i < 60 && !ended; ++i) {
    l.clock->advance(90s);
    ended = l.wait_for(lost, 1s);
  }
  EXPECT_TRUE(ended);
}

TEST(ViewerTransfer, AFrameSplitAcrossTheReadTimeOutArrivesWhole) {
  Linked l;
  const HostFile file{"split.bin", pattern(5000)};
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"tok", offer_of({file})}));
  testing::HostPeer transfer = l.serve_offer("tok", offer_of({file}));
  expect_message<CM::FileAccepted>(transfer);
  const Bytes frame = file_data(file.bytes);
  // The rest follows once the transfer's reads ran out at least twice after
  // the first part was sent, so that one began with the first part already
  // there. Each read that runs out looks at the clock, the transfer's every
  // 200 ms and the idle link's every 250 ms: of six looks, at least two are
  // the transfer's.
  const auto reads = l.clock->reads();
  ASSERT_TRUE(transfer.write(std::span(frame).first(1000)));
  l.clock->wait_for_reads(reads + 6);
  ASSERT_TRUE(transfer.write(std::span(frame).subspan(1000)));
  ASSERT_TRUE(transfer.send(CM::FileEnd{sha256_text(file.bytes)}));
  EXPECT_EQ(transfer.next_message(), ConnResult<CM>(CM::FileSaved{"split.bin"}));
  EXPECT_TRUE(l.wait_for(notice("Copied \u201Csplit.bin\u201D from Desk. Ctrl+V pastes it on this computer.")));
}

TEST(ViewerTransfer, AnotherComputerAtTheAddressGetsNothing) {
  // The link's host is computer 2; computer 3 of the same account now
  // answers at the address the transfer dials.
  testing::ScriptedHost other(kOtherHost, shared_log());
  DialInfo dial;
  dial.address = other.address();
  dial.peer_options = PeerOptions::create();
  dial.account = testing::handle_for(testing::identity(kViewer), shared_log());
  dial.host_key = testing::identity(kHost).noise_public_key();
  TestFolder folder;
  std::optional<TransferResult> result;
  std::thread fetch([&] {
    result = bring_offered_files(dial, "tok", folder.path / "in", kBringLimit, nullptr, TransferProgress{});
  });
  auto accepted = other.accept();
  ASSERT_TRUE(accepted.has_value());
  const auto next = accepted->next_message();
  EXPECT_FALSE(next.has_value()) << "the session closes before the token is sent: " << next->name();
  fetch.join();
  EXPECT_EQ(result, TransferResult(TransferResult::Failed{"The connection was lost."}));
  EXPECT_FALSE(fs::exists(folder.path / "in"));
}

TEST(ViewerTransfer, DraggedFilesAreBroughtIntoDragged) {
  Linked l;
  const HostFile file{"drawing.png", pattern(70'000)};
  auto [sink, result] = make_oneshot<TransferResult>();
  std::thread fetch([&, sink = std::move(sink)]() mutable { l.a->fetch_dragged_files(std::move(sink), "drag", offer_of({file})); });
  EXPECT_TRUE(l.wait_for(PE::Notice{"Bringing \u201Cdrawing.png\u201D from Desk\u2026 0%", true, true}))
      << "a drag shows progress at once";
  l.serve_copy("drag", {file});
  auto got = result.recv();
  fetch.join();
  ASSERT_TRUE(got.has_value());
  const auto* done = got->get_if<TransferResult::Done>();
  ASSERT_NE(done, nullptr);
  ASSERT_EQ(done->paths.size(), 1u);
  EXPECT_EQ(done->paths[0].parent_path().parent_path(), l.platform->data_dir() / "Dragged");
  EXPECT_EQ(read_all(done->paths[0]), file.bytes);
  EXPECT_TRUE(l.wait_for(PE::ClearNotice{}));
}

TEST(ViewerTransfer, ADragWhileACopyRunsWaitsForTheSlot) {
  Linked l;
  const HostFile copied{"copied.txt", pattern(10, 1)}, dragged{"dragged.txt", pattern(10, 2)};
  ASSERT_TRUE(l.peer->send(CM::ClipboardFiles{"copy", offer_of({copied})}));
  testing::HostPeer copy = l.serve_offer("copy", offer_of({copied}));
  expect_message<CM::FileAccepted>(copy);

  auto [sink, result] = make_oneshot<TransferResult>();
  std::thread fetch([&, sink = std::move(sink)]() mutable { l.a->fetch_dragged_files(std::move(sink), "drag", offer_of({dragged})); });
  const PortalEvent busy = PE::Notice{"Wait until the files already on their way to Desk have arrived.", true, false};
  EXPECT_TRUE(l.wait_for(busy));

  EXPECT_TRUE(Linked::saved_answer(copy, copied).is<CM::FileSaved>());
  l.serve_copy("drag", {dragged});
  auto got = result.recv();
  fetch.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->is<TransferResult::Done>());
  int busy_seen = 1;
  while (auto event = l.a->events().try_recv()) busy_seen += *event == busy ? 1 : 0;
  EXPECT_EQ(busy_seen, 1) << "the busy notice shows once";
}

TEST(ViewerTransfer, DraggingWithoutAPlatformTakesNothing) {
  testing::ScriptedHost host(kHost, shared_log());
  auto link = ViewerLink::create(host.address(), testing::handle_for(testing::identity(kViewer), shared_log()),
                                 LinkConfig::create());
  PortalHandle portal = link->open_portal(1, 1.0);
  auto [sink, result] = make_oneshot<TransferResult>();
  portal.fetch_dragged_files(std::move(sink), "t", FileOffer{{{"a", 1}}, {}});
  const auto got = result.recv();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, TransferResult(TransferResult::Failed{"This computer can't take files."}));
}

// What the platform is handed at the end of a portal's sending (a drop's
// end, a paste's arrival), counted so that a test can wait for it. Made
// before the link, so that it outlives the threads that call it.
struct PortalEnds {
  std::function<void()> callback() {
    return [this] {
      {
        std::lock_guard held(mutex);
        ++count;
      }
      changed.notify_all();
    };
  }
  // Bounded: the end comes once the host has answered.
  bool wait(std::size_t n) {
    std::unique_lock held(mutex);
    return changed.wait_for(held, 30s, [&] { return count >= n; });
  }
  std::size_t seen() {
    std::lock_guard held(mutex);
    return count;
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t count = 0;
};

HostActivity sent_record(std::uint64_t count, std::uint64_t bytes, std::optional<std::string> error) {
  return HostActivity::Files{TransferDirection::sent, count, bytes, std::move(error)};
}

TEST(ViewerTransfer, ADroppedFileLandsUnderTheNameTheHostReports) {
  // The file's last chunk, short or whole, ends the contents, and no empty
  // one follows; the progress moves as each chunk is written.
  struct Row {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> chunks;
    std::vector<int> percents;
  };
  const Row rows[] = {
      {"a short last chunk", 600'000, {262'144, 262'144, 75'712}, {0, 43, 87, 100}},
      {"whole chunks only", 524'288, {262'144, 262'144}, {0, 50, 100}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortalEnds ends;
    Linked l;
    TestFolder folder;
    const Bytes bytes = pattern(row.size);
    write_all(folder.path / "report.txt", bytes);
    send_dropped_files(l.link, l.a->portal_id(), {folder.path / "report.txt"}, ends.callback());

    auto accepted = l.host.accept();
    ASSERT_TRUE(accepted.has_value());
    testing::HostPeer transfer = std::move(*accepted);
    const auto offer = expect_message<CM::FileOffer>(transfer);
    EXPECT_EQ(offer.offer, (FileOffer{{{"report.txt", static_cast<std::int64_t>(row.size)}}, FileDestination::downloads}));
    ASSERT_TRUE(transfer.send(CM::FileAccepted{}));
    std::vector<std::size_t> chunks;
    Bytes received;
    for (;;) {
      auto frame = transfer.next_frame();
      ASSERT_TRUE(frame.has_value());
      if (frame->kind != static_cast<std::uint8_t>(FrameKind::FileData)) {
        auto end = decode_control_message(frame->payload);
        ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, CM(CM::FileEnd{sha256_text(bytes)}));
        break;
      }
      chunks.push_back(frame->payload.size());
      received.insert(received.end(), frame->payload.begin(), frame->payload.end());
    }
    EXPECT_EQ(chunks, row.chunks);
    EXPECT_EQ(received, bytes);
    ASSERT_TRUE(transfer.send(CM::FileSaved{"report (2).txt"}));
    EXPECT_TRUE(ends.wait(1));
    std::vector<PortalEvent> progress;
    for (const int percent : row.percents) {
      progress.push_back(PE::Notice{"Sending \u201Creport.txt\u201D to Desk\u2026 " + std::to_string(percent) + "%", true, true});
    }
    // The portal's notices: the progress, then the end.
    std::vector<PortalEvent> shown;
    bool saved = false;
    while (auto event = l.next_notice()) {
      saved = *event == notice("Saved \u201Creport (2).txt\u201D to Downloads on Desk.");
      if (saved) break;
      shown.push_back(std::move(*event));
    }
    EXPECT_TRUE(saved);
    EXPECT_EQ(shown, progress);
    EXPECT_TRUE(l.link->lock_state()->transfer == std::nullopt);
    EXPECT_EQ(l.logged(), std::vector<HostActivity>{sent_record(1, row.size, std::nullopt)});
  }
}

TEST(ViewerTransfer, AnEmptyFileSendsOnlyItsEnd) {
  PortalEnds arrived;
  Linked l;
  TestFolder folder;
  write_all(folder.path / "empty", {});
  send_pasted_files(l.link, l.a->portal_id(), {folder.path / "empty"}, arrived.callback());
  auto accepted = l.host.accept();
  ASSERT_TRUE(accepted.has_value());
  testing::HostPeer transfer = std::move(*accepted);
  EXPECT_EQ(expect_message<CM::FileOffer>(transfer).offer, (FileOffer{{{"empty", 0}}, FileDestination::clipboard}));
  ASSERT_TRUE(transfer.send(CM::FileAccepted{}));
  auto frame = transfer.next_frame();
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->kind, static_cast<std::uint8_t>(FrameKind::Control)) << "no FileData for no bytes";
  EXPECT_EQ(decode_control_message(frame->payload),
            ConnResult<CM>(CM::FileEnd{"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}));
  ASSERT_TRUE(transfer.send(CM::FileSaved{"empty"}));
  EXPECT_TRUE(arrived.wait(1)) << "the paste arrived";
  EXPECT_EQ(l.logged(), std::vector<HostActivity>{sent_record(1, 0, std::nullopt)});
}

TEST(ViewerTransfer, SendsThatEndBeforeTheContents) {
  struct Row {
    const char* name;
    bool folder;
    std::optional<std::string> refusal;  // the host's, when it is dialled
    std::string text;
    std::string error;  // in the log
  };
  const Row rows[] = {
      {"a folder with a file", true, std::nullopt, "Couldn't send 2 files. Folders can't be sent yet.",
       "Folders can't be sent yet."},
      {"the host refuses", false, "Downloads is full.", "Couldn't send 2 files. Downloads is full.",
       "Downloads is full."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PortalEnds ends;
    Linked l;
    TestFolder folder;
    write_all(folder.path / "a.txt", pattern(3));
    const fs::path second = folder.path / "b";
    if (row.folder) {
      fs::create_directories(second);
    } else {
      write_all(second, pattern(4));
    }
    send_dropped_files(l.link, l.a->portal_id(), {folder.path / "a.txt", second}, ends.callback());
    if (row.refusal) {
      auto accepted = l.host.accept();
      ASSERT_TRUE(accepted.has_value());
      EXPECT_EQ(expect_message<CM::FileOffer>(*accepted).offer.files.size(), 2u);
      ASSERT_TRUE(accepted->send(CM::FileRefused{*row.refusal}));
    }
    EXPECT_TRUE(ends.wait(1)) << "a drop ends whatever its outcome";
    EXPECT_TRUE(l.wait_for(notice(row.text)));
    EXPECT_EQ(l.logged(), std::vector<HostActivity>{sent_record(0, 0, row.error)});
    if (row.folder) {
      EXPECT_EQ(l.host.listener().wait_for_connection(0ms), os::IoResult<bool>(false)) << "the host is never dialled";
    }
  }
}

// The host's side of a portal's sending of one large file: it accepts the
// offer and takes the first chunk; none when it never comes that far.
std::optional<testing::HostPeer> take_first_chunk(Linked& l) {
  auto accepted = l.host.accept();
  if (!accepted) {
    ADD_FAILURE() << "the sending never dialled the host";
    return std::nullopt;
  }
  expect_message<CM::FileOffer>(*accepted);
  if (!accepted->send(CM::FileAccepted{})) {
    ADD_FAILURE() << "the host couldn't accept the offer";
    return std::nullopt;
  }
  auto first = accepted->next_frame();
  if (!first || first->kind != static_cast<std::uint8_t>(FrameKind::FileData)) {
    ADD_FAILURE() << "no first chunk came";
    return std::nullopt;
  }
  return std::move(*accepted);
}

// The log holds one transfer, which ended with the error and sent no file
// whole; how many of its bytes had gone depends on the connection's buffers.
void expect_logged_unsent(Linked& l, const std::string& error) {
  const auto records = l.logged();
  ASSERT_EQ(records.size(), 1u);
  const auto* files = records[0].get_if<HostActivity::Files>();
  ASSERT_NE(files, nullptr);
  EXPECT_EQ(files->error, std::optional<std::string>(error));
  EXPECT_EQ(files->count, 0u);
}

TEST(ViewerTransfer, StopDuringAPasteToAStalledHost) {
  PortalEnds arrived;
  Linked l;
  TestFolder folder;
  write_all(folder.path / "big.bin", pattern(48 << 20));
  send_pasted_files(l.link, l.a->portal_id(), {folder.path / "big.bin"}, arrived.callback());
  // The host reads nothing more: the chunks fill the connection and the
  // writer stalls.
  auto transfer = take_first_chunk(l);
  ASSERT_TRUE(transfer.has_value());
  l.a->cancel_transfer();
  EXPECT_TRUE(l.wait_for(notice("Stopped. Nothing was pasted.")));
  // The log has the transfer before its notice shows.
  expect_logged_unsent(l, "Stopped.");
  EXPECT_EQ(arrived.seen(), 0u) << "a stopped paste never arrives";
}

// The host goes after the first chunk: a later chunk's write fails while
// the sending reads the next one, and the send ends as a lost connection,
// not as a file that can't be read, nor as one sent whole.
TEST(ViewerTransfer, AHostThatGoesDuringTheContentsEndsTheSendAsALostConnection) {
  PortalEnds ends;
  Linked l;
  TestFolder folder;
  write_all(folder.path / "big.bin", pattern(48 << 20));
  send_dropped_files(l.link, l.a->portal_id(), {folder.path / "big.bin"}, ends.callback());
  auto transfer = take_first_chunk(l);
  ASSERT_TRUE(transfer.has_value());
  transfer->close();
  EXPECT_TRUE(ends.wait(1)) << "a drop ends whatever its outcome";
  EXPECT_TRUE(l.wait_for(notice("Couldn't send \u201Cbig.bin\u201D. The connection was lost.")));
  expect_logged_unsent(l, "The connection was lost.");
}

}  // namespace
}  // namespace pavrel::viewer_transfer_test
