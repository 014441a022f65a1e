// The backend's caches: applications by process, icons by app id, the lock
// state by time, and the thumbnail's wait for a first picture.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/base/thread.hpp"
#include "pavrel/windows/app_cache.hpp"
#include "pavrel/windows/icon_cache.hpp"
#include "pavrel/windows/lock_cache.hpp"
#include "pavrel/windows/window_thumbnail.hpp"

namespace pavrel::win::backend_caches_test {
namespace {

using std::chrono::milliseconds;

AppInfo app(const std::string& id) { return AppInfo{id, id + " name", "C:\\" + id, std::nullopt}; }

TEST(AppCache, KeyedByProcessAndStartTimePrunedByProcess) {
  AppCache apps;
  int made = 0;
  auto make = [&](const std::string& id) {
    return [&made, id] {
      ++made;
      return app(id);
    };
  };
  EXPECT_EQ(apps.lookup({10, 111}, make("a.exe")).id, "a.exe");
  EXPECT_EQ(apps.lookup({10, 111}, make("other.exe")).id, "a.exe");
  EXPECT_EQ(made, 1);
  // The id reused by a new process: a new entry.
  EXPECT_EQ(apps.lookup({10, 222}, make("b.exe")).id, "b.exe");
  EXPECT_EQ(apps.lookup({20, 0}, make("c.exe")).id, "c.exe");
  EXPECT_EQ(made, 3);
  EXPECT_EQ(apps.find_by_id("b.exe"), app("b.exe"));
  EXPECT_EQ(apps.find_by_id("zzz"), std::nullopt);

  // Process 10 still shows a window: both of its entries stay.
  const std::uint32_t kept[] = {10, 99};
  apps.prune(kept);
  EXPECT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps.find_by_id("c.exe"), std::nullopt);
  apps.prune({});
  EXPECT_EQ(apps.size(), 0u);
}

TEST(IconCache, MadeOnceNoneCachedUnknownIdsNot) {
  AppCache apps;
  IconCache icons;
  apps.lookup({1, 1}, [] { return app("has.exe"); });
  apps.lookup({2, 1}, [] { return app("none.exe"); });
  int made = 0;
  auto make = [&](const AppInfo& info) -> std::optional<Bytes> {
    ++made;
    if (info.id == "none.exe") return std::nullopt;
    return Bytes{1, 2, 3};
  };

  EXPECT_EQ(icons.load("unlisted.exe", apps, make), std::nullopt);
  EXPECT_FALSE(icons.has("unlisted.exe"));
  EXPECT_EQ(made, 0);

  EXPECT_EQ(icons.load("has.exe", apps, make), (Bytes{1, 2, 3}));
  EXPECT_EQ(icons.load("none.exe", apps, make), std::nullopt);
  EXPECT_TRUE(icons.has("none.exe"));
  EXPECT_EQ(made, 2);
  // Later loads answer from the cache, even after the app left "apps".
  apps.prune({});
  EXPECT_EQ(icons.load("has.exe", apps, make), (Bytes{1, 2, 3}));
  EXPECT_EQ(icons.load("none.exe", apps, make), std::nullopt);
  EXPECT_EQ(made, 2);
  // An app listed later gets its icon then.
  apps.lookup({3, 1}, [] { return app("unlisted.exe"); });
  EXPECT_EQ(icons.load("unlisted.exe", apps, make), (Bytes{1, 2, 3}));
}

TEST(BackendCaches, ManyThreadsAtOnce) {
  AppCache apps;
  IconCache icons;
  std::atomic<int> apps_made{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.push_back(start_thread([&, t] {
      for (std::uint32_t i = 0; i < 200; ++i) {
        const std::uint32_t process = i % 16;
        const AppInfo got = apps.lookup({process, 5}, [&] {
          ++apps_made;
          return app("p" + std::to_string(process));
        });
        EXPECT_EQ(got.id, "p" + std::to_string(process));
        const auto icon = icons.load(got.id, apps, [](const AppInfo& info) -> std::optional<Bytes> {
          return Bytes(info.id.begin(), info.id.end());
        });
        if (icon) {
          EXPECT_EQ(*icon, Bytes(got.id.begin(), got.id.end()));
        }
        if (t == 0 && i % 50 == 49) {
          const std::uint32_t kept[] = {1, 2, 3};
          apps.prune(kept);
        }
      }
    }));
  }
  for (auto& thread : threads) thread.join();
  EXPECT_GE(apps_made.load(), 16);
  EXPECT_LE(apps.size(), 16u);
}

std::vector<std::uint8_t> session_info(std::uint32_t level, std::uint32_t flags, std::size_t size = 232) {
  std::vector<std::uint8_t> bytes(size, 0);
  auto put = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  };
  put(0, level);
  put(16, flags);
  return bytes;
}

TEST(SessionInfo, LockedOnlyAtLevelOneWithFlagsZero) {
  struct Row {
    const char* what;
    std::vector<std::uint8_t> info;
    std::optional<bool> expected;
  };
  const Row rows[] = {
      {"locked", session_info(1, 0), true},
      {"unlocked", session_info(1, 1), false},
      {"unknown state", session_info(1, 0xFFFFFFFF), false},
      {"level 2", session_info(2, 0), false},
      {"level 0", session_info(0, 0), false},
      {"cut before the flags", session_info(1, 0, 19), std::nullopt},
      {"just the flags", session_info(1, 0, 20), true},
      {"cut in the level", session_info(1, 0, 3), std::nullopt},
      {"level 2, only its level", session_info(2, 0, 4), false},
      {"empty", {}, std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(session_locked_from_info(row.info), row.expected) << row.what;
}

TEST(LockCache, OneQueryPer100MsAndAFailureKeepsTheAnswer) {
  auto clock = std::make_shared<ManualClock>();
  std::vector<std::optional<bool>> answers = {true, std::nullopt, false, std::nullopt};
  std::size_t queries = 0;
  LockCache cache(clock, [&]() -> std::optional<bool> { return answers.at(queries++); });

  EXPECT_TRUE(cache.is_locked());
  clock->advance(milliseconds(50));
  EXPECT_TRUE(cache.is_locked());
  EXPECT_EQ(queries, 1u);
  clock->advance(milliseconds(50));
  EXPECT_TRUE(cache.is_locked());  // failed: the answer stays
  EXPECT_EQ(queries, 2u);
  clock->advance(milliseconds(99));
  EXPECT_TRUE(cache.is_locked());
  EXPECT_EQ(queries, 2u);
  clock->advance(milliseconds(1));
  EXPECT_FALSE(cache.is_locked());
  clock->advance(milliseconds(100));
  EXPECT_FALSE(cache.is_locked());
  EXPECT_EQ(queries, 4u);
}

TEST(LockCache, FalseUntilTheFirstSuccessAndSharedByThreads) {
  auto clock = std::make_shared<ManualClock>();
  std::atomic<int> queries{0};
  LockCache failing(clock, [&]() -> std::optional<bool> {
    ++queries;
    return std::nullopt;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.push_back(start_thread([&] {
      for (int i = 0; i < 50; ++i) EXPECT_FALSE(failing.is_locked());
    }));
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(queries.load(), 1);  // the clock never moved
}

// A capture that gives its scripted answers, each after moving the clock by
// the poll's time-out as a real wait would.
class ScriptedSource final : public FrameSource {
 public:
  ScriptedSource(ManualClock& clock, std::vector<PlatformResult<std::optional<CapturedFrame>>> answers, int& calls,
                 bool& dropped)
      : clock_(clock), answers_(std::move(answers)), calls_(calls), dropped_(dropped) {}
  ~ScriptedSource() override { dropped_ = true; }
  PlatformResult<std::optional<CapturedFrame>> next_frame(std::chrono::nanoseconds timeout) override {
    EXPECT_EQ(timeout, kThumbnailPoll);
    clock_.advance(timeout);
    const std::size_t at = static_cast<std::size_t>(calls_++);
    if (at < answers_.size()) return answers_[at];
    return std::optional<CapturedFrame>{};
  }

 private:
  ManualClock& clock_;
  std::vector<PlatformResult<std::optional<CapturedFrame>>> answers_;
  int& calls_;
  bool& dropped_;
};

CapturedFrame picture(std::uint32_t width, std::uint32_t height) {
  return CapturedFrame{Bytes(static_cast<std::size_t>(width) * height * 4, 0x80), width * 4ull, width, height};
}

TEST(WindowThumbnail, FirstPictureWithinHalfASecond) {
  RemoteWindow on_screen;
  on_screen.isOnScreen = true;
  RemoteWindow minimized;
  using Answers = std::vector<PlatformResult<std::optional<CapturedFrame>>>;
  struct Row {
    const char* what;
    RemoteWindow window;
    bool starts;
    Answers answers;
    bool picture;
    int calls;
  };
  const Row rows[] = {
      {"first frame", on_screen, true, {std::optional(picture(800, 600))}, true, 1},
      {"after errors and empty polls", on_screen, true,
       {std::unexpected(std::string("busy")), std::optional<CapturedFrame>{}, std::optional(picture(8, 8))}, true, 3},
      {"nothing within 500 ms", on_screen, true, {}, false, 10},
      {"after each error the poll's time is slept", on_screen, true,
       Answers(10, std::unexpected(std::string("The window was closed."))), false, 5},
      {"frame on the 10th poll", on_screen, true, Answers(9, std::optional<CapturedFrame>{}), true, 10},
      {"frame on the 11th poll, too late", on_screen, true, Answers(10, std::optional<CapturedFrame>{}), false, 10},
      {"not on screen: nothing started", minimized, true, {}, false, 0},
      {"capture refused", on_screen, false, {}, false, 0},
  };
  for (const Row& row : rows) {
    ManualClock clock;
    int calls = 0;
    bool dropped = false;
    int started = 0;
    Answers answers = row.answers;
    if (row.answers.size() >= 9 && row.answers.front().has_value()) answers.emplace_back(std::optional(picture(4, 4)));
    const auto thumbnail = take_window_thumbnail(
        row.window,
        [&](const RemoteWindow&) -> PlatformResult<std::unique_ptr<FrameSource>> {
          ++started;
          if (!row.starts) return std::unexpected(std::string("That window can't be captured: no"));
          return std::make_unique<ScriptedSource>(clock, answers, calls, dropped);
        },
        clock, [&](std::chrono::nanoseconds pause) { clock.advance(pause); });
    EXPECT_EQ(thumbnail.has_value(), row.picture) << row.what;
    EXPECT_EQ(calls, row.calls) << row.what;
    EXPECT_EQ(dropped, started > 0 && row.starts) << row.what;
    if (thumbnail) {
      ASSERT_GE(thumbnail->size(), 2u);
      EXPECT_EQ((*thumbnail)[0], 0xFF);
      EXPECT_EQ((*thumbnail)[1], 0xD8);
    }
  }
}

}  // namespace
}  // namespace pavrel::win::backend_caches_test
