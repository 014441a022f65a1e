// The transfer slot's progress and notices, on a link state alone: which
// calls reach the target portal and with what text.

#include <gtest/gtest.h>

#include <limits>

#include "pavrel/core/viewer/link/link_config.hpp"
#include "pavrel/core/viewer/link/link_state.hpp"
#include "pavrel/core/viewer/transfer/viewer_transfer.hpp"

namespace pavrel::transfer_progress_test {
namespace {

using PE = PortalEvent;

struct Slot {
  Slot(TransferKind kind, bool shown) {
    auto [sender, receiver] = make_portal_event_queue(ViewerBounds{}.portal_queue);
    state.portals.emplace(4, PortalEntry{std::move(sender), nullptr, std::nullopt, 1.0, 10, false, false, nullptr});
    events.emplace(std::move(receiver));
    state.host_name = "Desk";
    ViewerTransfer t;
    t.target = 4;
    t.what = "3 files";
    t.id = 9;
    t.kind = kind;
    t.progress_shown = shown;
    state.transfer = std::move(t);
  }
  void set_progress(std::uint64_t id, std::uint64_t done, std::uint64_t total) {
    state.transfer->set_progress(id, done, total, state.portals, state.host_name);
  }
  void show_message(std::uint64_t id, const std::string& text) {
    state.transfer->show_message(id, text, state.portals);
  }
  std::vector<PortalEvent> drain() {
    std::vector<PortalEvent> out;
    while (auto e = events->try_recv()) out.push_back(std::move(*e));
    return out;
  }
  LinkState state;
  std::optional<PortalEventReceiver> events;
};

PortalEvent sticky(std::string text) { return PE::Notice{std::move(text), true, true}; }

TEST(TransferProgress, PercentAndNotices) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  struct Row {
    const char* name;
    TransferKind kind;
    bool shown;
    std::uint64_t id, done, total;
    std::vector<PortalEvent> events;
    std::uint64_t percent;
  };
  const Row rows[] = {
      {"a total of 0 is 100%", TransferKind::Bring, true, 9, 0, 0, {sticky("Bringing 3 files from Desk\u2026 100%")}, 100},
      {"rounded down", TransferKind::Send, true, 9, 262'144, 600'000, {sticky("Sending 3 files to Desk\u2026 43%")}, 43},
      {"an unchanged percent shows nothing", TransferKind::Send, true, 9, 1, 600'000, {}, 0},
      {"saturating", TransferKind::Copy, true, 9, kMax, kMax, {sticky("Copying 3 files from Desk\u2026 1%")}, 1},
      {"not shown yet: stored, not sent", TransferKind::Paste, false, 9, 5, 10, {}, 50},
      {"another transfer's id", TransferKind::Send, true, 8, 5, 10, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Slot slot(row.kind, row.shown);
    slot.set_progress(row.id, row.done, row.total);
    EXPECT_EQ(slot.drain(), row.events);
    EXPECT_EQ(slot.state.transfer->percent, row.percent);
  }
}

TEST(TransferProgress, AMessageFromTheHostStartsShowingProgress) {
  Slot slot(TransferKind::Paste, false);
  slot.show_message(8, "not this one");
  slot.show_message(9, "Desk is busy.");
  slot.set_progress(9, 1, 2);
  EXPECT_EQ(slot.drain(), (std::vector<PortalEvent>{sticky("Desk is busy."),
                                                    sticky("Sending 3 files to paste on Desk\u2026 50%")}));
}

TEST(TransferProgress, NoticesGoOnlyToARegisteredTarget) {
  Slot slot(TransferKind::Send, true);
  slot.state.notice_to_portal(std::nullopt, "none", false, false);
  slot.state.notice_to_portal(5, "gone", false, false);
  slot.state.notice_to_portal(4, "here", false, false);
  EXPECT_EQ(slot.drain(), (std::vector<PortalEvent>{PE::Notice{"here", false, false}}));
}

TEST(TransferProgress, Texts) {
  EXPECT_EQ(files_name_text(std::vector<OfferedFile>{{"a.txt", 1}}), "\u201Ca.txt\u201D");
  EXPECT_EQ(files_name_text(std::vector<OfferedFile>{}), "0 files");
  // Names from the other computer are shown as they would be saved.
  EXPECT_EQ(files_name_text(std::vector<OfferedFile>{{"evil\nViewer left.txt", 1}}),
            "\u201CevilViewer left.txt\u201D");
  EXPECT_EQ(files_name_text(std::vector<std::string>{"..\\ab\u202Ecd.txt"}), "\u201Cabcd.txt\u201D");
  EXPECT_EQ(offered_total(std::vector<OfferedFile>{{"a", -5}, {"b", 10}}), 10u);
  EXPECT_EQ(offered_total(std::vector<OfferedFile>{{"a", std::numeric_limits<std::int64_t>::max()},
                                                   {"b", std::numeric_limits<std::int64_t>::max()},
                                                   {"c", 5}}),
            std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(transfer_busy_text("Desk"), "Wait until the files already on their way to Desk have arrived.");
}

}  // namespace
}  // namespace pavrel::transfer_progress_test
