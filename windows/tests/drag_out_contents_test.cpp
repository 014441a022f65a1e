// The shared fetch and the contents of files dragged out of a portal, read
// as the streams read them.

#include "pavrel/windows/drag_out_contents.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::win::drag_out_contents_test {
namespace {

namespace fs = std::filesystem;

Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
  return bytes;
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A job that counts its runs and gives the outcome it was told to.
struct CountingJob {
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);
  DragFetchJob make(TransferResult outcome) const {
    return DragFetchJob("tok", {{"a", 1}}, [runs = runs, outcome](const std::string&, const std::vector<OfferedFile>&) {
      ++*runs;
      return outcome;
    });
  }
};

TransferResult done_with(std::vector<fs::path> paths) { return TransferResult::Done{{}, std::move(paths)}; }

// Reads in pieces of at most `most` bytes, and fails at `fail_at` when set.
class ShortReader final : public PositionedReader {
 public:
  ShortReader(Bytes bytes, std::size_t most, std::optional<std::uint64_t> fail_at = std::nullopt)
      : bytes_(std::move(bytes)), most_(most), fail_at_(fail_at) {}
  std::expected<std::size_t, IoError> read_at(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    if (fail_at_ && offset >= *fail_at_) return std::unexpected(IoError{IoKind::Other, "broken", std::nullopt});
    if (offset >= bytes_.size()) return 0;
    const std::size_t n = std::min({buffer.size(), most_, bytes_.size() - static_cast<std::size_t>(offset)});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer.begin());
    return n;
  }

 private:
  Bytes bytes_;
  std::size_t most_;
  std::optional<std::uint64_t> fail_at_;
};

ReaderOpener short_reads(Bytes bytes, std::size_t most, std::optional<std::uint64_t> fail_at = std::nullopt) {
  return [=](const fs::path&) -> std::expected<std::unique_ptr<PositionedReader>, IoError> {
    return std::make_unique<ShortReader>(bytes, most, fail_at);
  };
}

TEST(DragOutContents, ReadsFailAsTheFetchOrTheFileDid) {
  pavrel::testing::TempFolder temp;
  write_bytes(temp.path() / "a", pattern(10, 1));
  struct Row {
    const char* name;
    TransferResult outcome;
    std::size_t index;
    std::int32_t result;
  };
  const Row rows[] = {
      {"the fetch failed", TransferResult::Failed{"This computer can't take files."}, 0, kHrCancelled},
      {"the fetch was stopped", TransferResult::Stopped{}, 0, kHrCancelled},
      {"fewer paths than files", done_with({temp.path() / "a"}), 1, kHrReadFault},
      {"the file is gone", done_with({temp.path() / "missing"}), 0, kHrReadFault},
      {"the file is there", done_with({temp.path() / "a"}), 0, kHrOk},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CountingJob job;
    auto fetch = std::make_shared<DragOutFetch>(job.make(row.outcome));
    DragOutContents contents("a", row.index, 10, fetch);
    DragOutContents other("b", row.index, 10, fetch);
    for (int attempt = 0; attempt < 2; ++attempt) {
      Bytes buffer(10);
      std::uint32_t count = 99;
      // A second read of a whole file finds its end.
      const std::int32_t expected = row.result == kHrOk && attempt == 1 ? kHrFalse : row.result;
      EXPECT_EQ(contents.read(buffer, &count), expected);
      EXPECT_EQ(other.read(buffer, nullptr), expected);
      if (row.result == kHrOk) {
        EXPECT_EQ(count, attempt == 0 ? 10u : 0u);
      } else {
        EXPECT_EQ(count, 99u) << "a failed read writes no count";
      }
    }
    EXPECT_EQ(*job.runs, 1) << "the job runs once for every stream";
  }
}

TEST(DragOutContents, AReadOfNothingStillFetches) {
  CountingJob job;
  pavrel::testing::TempFolder temp;
  write_bytes(temp.path() / "a", pattern(3, 1));
  DragOutContents contents("a", 0, 3, std::make_shared<DragOutFetch>(job.make(done_with({temp.path() / "a"}))));
  std::uint32_t count = 99;
  EXPECT_EQ(contents.read({}, &count), kHrOk);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(*job.runs, 1);
}

TEST(DragOutContents, AnUnrunJobGoesWithItsLastHolder) {
  auto portal = std::make_shared<int>(0);
  std::weak_ptr<int> held = portal;
  bool ran = false;
  {
    auto fetch = std::make_shared<DragOutFetch>(DragFetchJob(
        "tok", {}, [portal = std::move(portal), &ran](const std::string&, const std::vector<OfferedFile>&) {
          ran = true;
          return TransferResult(TransferResult::Stopped{});
        }));
    DragOutContents contents("a", 0, 1, fetch);
    fetch.reset();
    EXPECT_FALSE(held.expired()) << "the stream still holds the fetch";
  }
  EXPECT_TRUE(held.expired());
  EXPECT_FALSE(ran);
}

TEST(DragOutContents, SeeksClampAndSaturate) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Row {
    const char* name;
    std::uint64_t from;
    std::int64_t move;
    std::uint32_t origin;
    std::int32_t result;
    std::uint64_t to;
  };
  const Row rows[] = {
      {"set", 5, 7, kSeekSet, kHrOk, 7},
      {"set below the start", 5, -10, kSeekSet, kHrOk, 0},
      {"current", 5, 3, kSeekCurrent, kHrOk, 8},
      {"current back past the start", 5, kMin, kSeekCurrent, kHrOk, 0},
      {"current far on", 5, kMax, kSeekCurrent, kHrOk, static_cast<std::uint64_t>(kMax)},
      {"end", 5, -1, kSeekEnd, kHrOk, 99},
      {"beyond the end", 5, 10, kSeekEnd, kHrOk, 110},
      {"end saturates", 5, kMax, kSeekEnd, kHrOk, static_cast<std::uint64_t>(kMax)},
      {"unknown origin", 5, 1, 3, kHrNotImplemented, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DragOutContents contents("a", 0, 100, std::make_shared<DragOutFetch>(CountingJob{}.make(TransferResult::Stopped{})));
    std::uint64_t at = 0;
    ASSERT_EQ(contents.seek(static_cast<std::int64_t>(row.from), kSeekSet, &at), kHrOk);
    std::uint64_t moved = 12345;
    EXPECT_EQ(contents.seek(row.move, row.origin, &moved), row.result);
    if (row.result == kHrOk) {
      EXPECT_EQ(moved, row.to);
    }
    EXPECT_EQ(contents.seek(0, kSeekCurrent, nullptr), kHrOk);
    ASSERT_EQ(contents.seek(0, kSeekCurrent, &at), kHrOk);
    EXPECT_EQ(at, row.to);
  }
}

TEST(DragOutContents, RandomSeeksAndReadsMatchTheFile) {
  const Bytes bytes = pattern(100'000, 5);
  CountingJob job;
  DragOutContents contents("a", 0, static_cast<std::int64_t>(bytes.size()),
                           std::make_shared<DragOutFetch>(job.make(done_with({"local"}))), short_reads(bytes, 1000));
  std::mt19937 random(41);
  std::uint64_t position = 0;
  for (int step = 0; step < 500; ++step) {
    SCOPED_TRACE(step);
    if (random() % 3 == 0) {
      const std::int64_t move = static_cast<std::int64_t>(random() % 120'000) - 10'000;
      const std::uint32_t origin = random() % 3;
      std::uint64_t moved = 0;
      ASSERT_EQ(contents.seek(move, origin, &moved), kHrOk);
      const std::int64_t base = origin == kSeekSet ? 0 : origin == kSeekCurrent ? static_cast<std::int64_t>(position)
                                                                                   : static_cast<std::int64_t>(bytes.size());
      position = static_cast<std::uint64_t>(std::max<std::int64_t>(base + move, 0));
      ASSERT_EQ(moved, position);
    }
    Bytes buffer(random() % 5000);
    std::uint32_t count = 0;
    const std::int32_t result = contents.read(buffer, &count);
    const std::size_t left = position >= bytes.size() ? 0 : bytes.size() - static_cast<std::size_t>(position);
    const std::size_t expected = std::min(buffer.size(), left);
    ASSERT_EQ(count, expected);
    ASSERT_EQ(result, expected == buffer.size() ? kHrOk : kHrFalse);
    ASSERT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count),
                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, bytes.size()))));
    position += count;
  }
  EXPECT_EQ(*job.runs, 1);
}

TEST(DragOutContents, AReaderErrorFailsTheReadAfterWhatItRead) {
  const Bytes bytes = pattern(100, 2);
  DragOutContents contents("a", 0, 100, std::make_shared<DragOutFetch>(CountingJob{}.make(done_with({"local"}))),
                           short_reads(bytes, 30, 50));
  Bytes buffer(40);
  std::uint32_t count = 0;
  EXPECT_EQ(contents.read(buffer, &count), kHrOk);
  EXPECT_EQ(count, 40u);
  count = 77;
  EXPECT_EQ(contents.read(buffer, &count), kHrReadFault);
  EXPECT_EQ(count, 77u);
}

TEST(DragOutContents, OtherStreamsWaitForTheFetchWhileSeeksReturn) {
  std::mutex mutex;
  std::condition_variable changed;
  bool fetching = false, release = false;
  int runs = 0;
  const Bytes bytes = pattern(64, 9);
  auto fetch = std::make_shared<DragOutFetch>(
      DragFetchJob("tok", {}, [&](const std::string&, const std::vector<OfferedFile>&) {
        std::unique_lock lock(mutex);
        ++runs;
        fetching = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        return done_with({"one", "two"});
      }));
  DragOutContents first("one", 0, 64, fetch, short_reads(bytes, 64));
  DragOutContents second("two", 1, 64, fetch, short_reads(bytes, 64));
  std::uint32_t first_count = 0, second_count = 0;
  std::atomic<bool> second_done{false};
  std::thread first_reader([&] {
    Bytes buffer(64);
    first.read(buffer, &first_count);
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return fetching; });
  }
  std::thread second_reader([&] {
    Bytes buffer(64);
    second.read(buffer, &second_count);
    second_done = true;
  });
  std::uint64_t at = 0;
  EXPECT_EQ(first.seek(0, kSeekCurrent, &at), kHrOk) << "a seek takes only the position";
  EXPECT_EQ(second.seek(0, kSeekCurrent, &at), kHrOk);
  EXPECT_FALSE(second_done.load()) << "no stream reads before the fetch has ended";
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  first_reader.join();
  second_reader.join();
  EXPECT_EQ(first_count, 64u);
  EXPECT_EQ(second_count, 64u);
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace pavrel::win::drag_out_contents_test
