// Files dropped on or pasted into a portal, sent to the scripted host over
// real TCP on 127.0.0.1 (the drop through the Windows layer's drop, which
// removes its staged copies), and files dragged out of a portal brought by
// the program's drag fetch.

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/core/viewer/link/link_state.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/link/viewer_link.hpp"
#include "pavrel/core/viewer/portal/drag_fetch_job.hpp"
#include "pavrel/core/viewer/transfer/portal_files.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/testing/fake_viewer_platform.hpp"
#include "pavrel/testing/noise_peers.hpp"
#include "pavrel/testing/scripted_host.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/windows/portal_drop.hpp"

namespace pavrel::portal_files_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using CM = ControlMessage;
using PE = PortalEvent;

constexpr std::uint8_t kViewer = 1;
constexpr std::uint8_t kHost = 2;

AccountLog shared_log() {
  return testing::LogBuilder(testing::identity(kViewer), "account").add(testing::identity(kHost)).log();
}

void write_all(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder, removed afterwards.
struct TestFolder {
  TestFolder() : where(fresh_folder_in(fs::temp_directory_path() / "pavrel-portal-files-tests")) {
    fs::create_directories(where);
  }
  ~TestFolder() {
    std::error_code ignored;
    fs::remove_all(where, ignored);
  }
  [[nodiscard]] const fs::path& path() const { return where; }
  fs::path where;
};

PortalEvent notice(std::string text) { return PE::Notice{std::move(text), false, false}; }

// A copy the drop target staged in its own folder under the data folder's
// "Offered", as a drop of a file from the temporary folder has it.
fs::path staged_copy(const fs::path& data_dir, std::string_view folder) {
  const fs::path staged = data_dir / "Offered" / folder;
  fs::create_directories(staged);
  write_all(staged / "s.txt", "staged");
  return staged / "s.txt";
}

// A link connected to the scripted host, with one portal and a recording
// poster and logger. `finish` stops the link and waits for every thread
// that holds it (the file threads among them) to end.
class Linked {
 public:
  Linked() : host(kHost, shared_log()) {
    LinkConfig config = LinkConfig::create();
    config.peer_options.name = "Viewer";
    config.first_delay = 10ms;
    config.platform = platform;
    config.transfer_logger = std::make_shared<std::function<void(const HostActivity&)>>(
        [this](const HostActivity& activity) {
          std::lock_guard held(mutex);
          records.push_back(activity);
        });
    link = ViewerLink::start(host.address(), account, std::move(config));
    auto accepted = host.accept();
    EXPECT_TRUE(accepted.has_value());
    peer.emplace(std::move(*accepted));
    EXPECT_TRUE(peer->next_message().has_value());  // listWindows
    portal = std::make_shared<PortalHandle>(link->open_portal(10, 1.0));
    EXPECT_TRUE(peer->next_message().has_value());  // openStream
    portal->send_input(InputEvent::MouseDown{});
    // The link took the hello's name, which the notices use, before it
    // asked for the window list.
    EXPECT_EQ(link->snapshot().host_name, "Desk");
  }
  ~Linked() { finish(); }

  void finish() {
    if (!link) return;
    // Stops the link and joins its thread and every transfer it owns, the
    // file threads among them, before the records they write go.
    link->close();
    portal.reset();
    link.reset();
  }

  // Waits for the event on the portal, skipping others.
  bool wait_for(const PortalEvent& wanted) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      auto event = portal->events().recv_until(std::chrono::steady_clock::now() + left);
      if (!event) return false;
      if (*event == wanted) return true;
    }
  }

  // Stands in for the post of a paste that arrived to its window.
  std::function<void()> poster() {
    return [this] {
      const bool busy = link_busy();
      {
        std::lock_guard held(mutex);
        posts.push_back(busy);
      }
      posted_changed.notify_all();
    };
  }
  // Bounded: the post comes at the end of a transfer the host has answered.
  bool wait_posted(std::size_t count) {
    std::unique_lock held(mutex);
    return posted_changed.wait_for(held, 30s, [&] { return posts.size() >= count; });
  }
  bool link_busy() { return link && link->lock_state()->transfer.has_value(); }

  std::vector<HostActivity> logged() {
    std::lock_guard held(mutex);
    return records;
  }
  std::vector<bool> posted() {
    std::lock_guard held(mutex);
    return posts;
  }

  // The transfer's session: its offer.
  FileOffer next_offer(std::optional<testing::HostPeer>& transfer) {
    auto accepted = host.accept();
    EXPECT_TRUE(accepted.has_value());
    transfer.emplace(std::move(*accepted));
    auto message = transfer->next_message();
    EXPECT_TRUE(message.has_value() && message->is<CM::FileOffer>());
    return message && message->is<CM::FileOffer>() ? message->get_if<CM::FileOffer>()->offer : FileOffer{};
  }

  // Accepts and saves every file of the offer under its own name.
  void save_all(testing::HostPeer& transfer, const std::vector<std::string>& contents, const FileOffer& offer) {
    EXPECT_TRUE(transfer.send(CM::FileAccepted{}));
    for (std::size_t i = 0; i < contents.size(); ++i) {
      for (;;) {
        auto frame = transfer.next_frame();
        ASSERT_TRUE(frame.has_value());
        if (frame->kind == static_cast<std::uint8_t>(FrameKind::Control)) break;
      }
      EXPECT_TRUE(transfer.send(CM::FileSaved{offer.files[i].name}));
    }
  }

  testing::ScriptedHost host;
  std::shared_ptr<AccountHandle> account = testing::handle_for(testing::identity(kViewer), shared_log());
  std::shared_ptr<testing::FakeViewerPlatform> platform = std::make_shared<testing::FakeViewerPlatform>();
  std::shared_ptr<ViewerLink> link;
  std::optional<testing::HostPeer> peer;
  std::shared_ptr<PortalHandle> portal;
  std::mutex mutex;
  std::vector<HostActivity> records;
  std::vector<bool> posts;
  std::condition_variable posted_changed;
};

HostActivity sent_record(std::uint64_t count, std::uint64_t bytes, std::optional<std::string> error) {
  return HostActivity::Files{TransferDirection::sent, count, bytes, std::move(error)};
}

TEST(PortalFiles, SentFilesAreNamedLoggedAndEndedInThePortal) {
  struct Row {
    const char* name;
    std::vector<std::string> files;
    FileDestination destination;
    bool host_saves;
    std::string progress;
    std::string final_text;  // empty: the notice is cleared
    std::vector<bool> posts;
  };
  const Row rows[] = {
      {"one dropped file", {"a.txt"}, FileDestination::downloads, true, "Sending \u201Ca.txt\u201D to Desk\u2026 0%",
       "Saved \u201Ca.txt\u201D to Downloads on Desk.", {}},
      {"three dropped files refused", {"a", "b", "c"}, FileDestination::downloads, false,
       "Sending 3 files to Desk\u2026 0%", "Couldn't send 3 files. Downloads is full.", {}},
      {"a paste that arrived posts once the slot is free", {"p.txt"}, FileDestination::clipboard, true, "", "", {false}},
      {"a refused paste posts nothing", {"p.txt"}, FileDestination::clipboard, false, "",
       "Couldn't paste \u201Cp.txt\u201D. Downloads is full.", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Linked l;
    TestFolder folder;
    std::vector<fs::path> paths;
    std::vector<std::string> contents;
    for (const auto& name : row.files) {
      write_all(folder.path() / name, "bytes of " + name);
      paths.push_back(folder.path() / name);
      contents.push_back("bytes of " + name);
    }
    const bool paste = row.destination == FileDestination::clipboard;
    if (paste) {
      send_pasted_files(l.link, l.portal->portal_id(), paths, l.poster());
    } else {
      win::on_files_dropped(l.link, l.portal->portal_id(), paths);
    }
    std::optional<testing::HostPeer> transfer;
    const FileOffer offer = l.next_offer(transfer);
    EXPECT_EQ(offer.destination, row.destination);
    ASSERT_EQ(offer.files.size(), row.files.size());
    if (!row.progress.empty()) {
      EXPECT_TRUE(l.wait_for(PE::Notice{row.progress, true, true}));
    }
    std::uint64_t bytes = 0;
    if (row.host_saves) {
      l.save_all(*transfer, contents, offer);
      for (const auto& c : contents) bytes += c.size();
    } else {
      EXPECT_TRUE(transfer->send(CM::FileRefused{"Downloads is full."}));
    }
    if (!row.final_text.empty()) {
      EXPECT_TRUE(l.wait_for(notice(row.final_text)));
    }
    if (!row.posts.empty()) {
      EXPECT_TRUE(l.wait_posted(row.posts.size()));
    }
    l.finish();
    const std::uint64_t count = row.host_saves ? row.files.size() : 0;
    EXPECT_EQ(l.logged(), (std::vector<HostActivity>{sent_record(
                              count, bytes, row.host_saves ? std::nullopt : std::optional<std::string>("Downloads is full."))}));
    EXPECT_EQ(l.posted(), row.posts);
  }
}

TEST(PortalFiles, AStoppedPasteLogsStoppedAndPostsNothing) {
  Linked l;
  TestFolder folder;
  write_all(folder.path() / "p.txt", "x");
  send_pasted_files(l.link, l.portal->portal_id(), {folder.path() / "p.txt"}, l.poster());
  std::optional<testing::HostPeer> transfer;
  l.next_offer(transfer);  // never answered
  l.portal->cancel_transfer();
  EXPECT_TRUE(l.wait_for(notice("Stopped. Nothing was pasted.")));
  l.finish();
  EXPECT_EQ(l.logged(), (std::vector<HostActivity>{sent_record(0, 0, "Stopped.")}));
  EXPECT_TRUE(l.posted().empty());
}

// A paste or a drop is refused in the portal while another transfer runs or
// the host isn't connected; a refused drop still removes what it staged.
TEST(PortalFiles, ABusyOrUnconnectedLinkRefusesInThePortal) {
  Linked l;
  TestFolder folder;
  write_all(folder.path() / "p.txt", "x");
  send_pasted_files(l.link, l.portal->portal_id(), {folder.path() / "p.txt"}, l.poster());
  std::optional<testing::HostPeer> transfer;
  l.next_offer(transfer);
  send_pasted_files(l.link, l.portal->portal_id(), {folder.path() / "p.txt"}, l.poster());
  const fs::path staged = staged_copy(l.platform->data_dir(), "0f1e");
  win::on_files_dropped(l.link, l.portal->portal_id(), {staged, folder.path() / "p.txt"});
  const PortalEvent busy = notice("Wait until the files already on their way to Desk have arrived.");
  EXPECT_TRUE(l.wait_for(busy));
  EXPECT_TRUE(l.wait_for(busy));
  EXPECT_FALSE(fs::exists(staged.parent_path())) << "the busy link's refused drop left its staged copy";
  EXPECT_EQ(read_all(folder.path() / "p.txt"), "x") << "a file from elsewhere stays";
  ASSERT_TRUE(transfer->send(CM::FileRefused{"No."}));
  l.finish();
  EXPECT_EQ(l.logged().size(), 1u) << "only the first transfer ran";
  EXPECT_TRUE(l.posted().empty());

  testing::ScriptedHost host(kHost, shared_log());
  auto platform = std::make_shared<testing::FakeViewerPlatform>();
  LinkConfig config = LinkConfig::create();
  config.platform = platform;
  auto link = ViewerLink::create(host.address(), testing::handle_for(testing::identity(kViewer), shared_log()),
                                 std::move(config));
  link->lock_state()->host_name = "Desk";
  PortalHandle portal = link->open_portal(1, 1.0);
  const fs::path unsent = staged_copy(platform->data_dir(), "1a2b");
  win::on_files_dropped(link, portal.portal_id(), {unsent});
  EXPECT_EQ(portal.events().try_recv(), (std::expected<PortalEvent, RecvError>(
                                            notice("Desk isn't connected, so nothing was sent."))));
  EXPECT_FALSE(link->lock_state()->transfer.has_value());
  EXPECT_FALSE(fs::exists(unsent.parent_path())) << "the unconnected link's refused drop left its staged copy";
}

TEST(PortalFiles, AnEmptyDropDoesNothing) {
  Linked l;
  win::on_files_dropped(l.link, l.portal->portal_id(), {});
  EXPECT_FALSE(l.link_busy());
  l.finish();
  EXPECT_TRUE(l.logged().empty());
}

TEST(PortalFiles, StagedDropsAreRemovedWhateverTheOutcome) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "sent" : "refused");
    Linked l;
    TestFolder folder;
    const fs::path staged = l.platform->data_dir() / "Offered" / "0f1e";
    fs::create_directories(staged);
    write_all(staged / "s.txt", "staged");
    write_all(folder.path() / "own.txt", "own");
    win::on_files_dropped(l.link, l.portal->portal_id(), {staged / "s.txt", folder.path() / "own.txt"});
    std::optional<testing::HostPeer> transfer;
    const FileOffer offer = l.next_offer(transfer);
    if (saved) {
      l.save_all(*transfer, {"staged", "own"}, offer);
    } else {
      ASSERT_TRUE(transfer->send(CM::FileRefused{"No."}));
    }
    l.finish();
    EXPECT_FALSE(fs::exists(staged / "s.txt"));
    EXPECT_FALSE(fs::exists(staged)) << "its emptied folder goes too";
    EXPECT_EQ(read_all(folder.path() / "own.txt"), "own") << "a file from elsewhere stays";
  }
}

// The user is told in the portal when the system has no thread for the
// sending; the link's slot is free again, a drop's staged copy goes, and
// the next drop on the same link is sent.
TEST(PortalFiles, ASendWithoutItsThreadFailsInThePortalAndTheLinkGoesOn) {
  const std::string words = testing::ScriptedThreadStarts::refusal().message();
  struct Row {
    const char* name;
    bool paste;
    // Starts on this thread let through before the refused one: a paste's
    // delayed progress starts first.
    std::size_t let_through;
    std::string text;
  };
  const Row rows[] = {
      {"a drop", false, 0, "Couldn't send \u201Cs.txt\u201D. " + words},
      {"a paste", true, 1, "Couldn't paste \u201Cs.txt\u201D. " + words},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Linked l;
    TestFolder folder;
    const fs::path staged = l.platform->data_dir() / "Offered" / "0f1e";
    fs::create_directories(staged);
    write_all(staged / "s.txt", "staged");
    {
      testing::ScriptedThreadStarts starts(testing::ScriptedThreadStarts::Starters::this_thread);
      starts.refuse_next(row.let_through);
      if (row.paste) {
        send_pasted_files(l.link, l.portal->portal_id(), {staged / "s.txt"}, l.poster());
      } else {
        win::on_files_dropped(l.link, l.portal->portal_id(), {staged / "s.txt"});
      }
      EXPECT_EQ(starts.refused(), 1u);
    }
    EXPECT_TRUE(l.wait_for(notice(row.text)));
    EXPECT_FALSE(l.link_busy());
    EXPECT_EQ(fs::exists(staged / "s.txt"), row.paste) << "only a drop's staged copies are its own";

    write_all(folder.path() / "a.txt", "again");
    win::on_files_dropped(l.link, l.portal->portal_id(), {folder.path() / "a.txt"});
    std::optional<testing::HostPeer> transfer;
    const FileOffer offer = l.next_offer(transfer);
    l.save_all(*transfer, {"again"}, offer);
    EXPECT_TRUE(l.wait_for(notice("Saved \u201Ca.txt\u201D to Downloads on Desk.")));
    l.finish();
    EXPECT_EQ(l.logged(), (std::vector<HostActivity>{sent_record(0, 0, words), sent_record(1, 5, std::nullopt)}));
    EXPECT_TRUE(l.posted().empty());
  }
}

TEST(DragFetchFor, BringsTheOfferedFilesInOfferOrder) {
  Linked l;
  const std::vector<std::pair<std::string, std::string>> files = {{"b.txt", "second"}, {"a.txt", "first"}};
  std::vector<OfferedFile> offered;
  for (const auto& [name, bytes] : files) offered.push_back({name, static_cast<std::int64_t>(bytes.size())});
  DragFetchJob job("drag", offered, drag_fetch_for(l.portal));
  std::optional<TransferResult> result;
  std::thread fetch([&] { result = std::move(job).run(); });
  auto accepted = l.host.accept();
  ASSERT_TRUE(accepted.has_value());
  testing::HostPeer transfer = std::move(*accepted);
  auto asked = transfer.next_message();
  ASSERT_TRUE(asked.has_value() && asked->is<CM::FetchFiles>());
  EXPECT_EQ(asked->get_if<CM::FetchFiles>()->token, "drag");
  ASSERT_TRUE(transfer.send(CM::FileOffer{FileOffer{offered, FileDestination::downloads}}));
  auto answer = transfer.next_message();
  ASSERT_TRUE(answer.has_value() && answer->is<CM::FileAccepted>());
  for (const auto& [name, bytes] : files) {
    const Bytes data(bytes.begin(), bytes.end());
    ASSERT_TRUE(transfer.write(encode_frame(FrameKind::FileData, data)));
    ASSERT_TRUE(transfer.send(CM::FileEnd{sha256_text(data)}));
    ASSERT_TRUE(transfer.next_message().has_value());
  }
  fetch.join();
  ASSERT_TRUE(result && result->is<TransferResult::Done>());
  const auto& paths = result->get_if<TransferResult::Done>()->paths;
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0].filename(), "b.txt");
  EXPECT_EQ(read_all(paths[0]), "second");
  EXPECT_EQ(read_all(paths[1]), "first");
}

}  // namespace
}  // namespace pavrel::portal_files_test
