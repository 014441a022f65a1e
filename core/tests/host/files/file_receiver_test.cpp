#include "pavrel/core/host/files/file_receiver.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>
#include <set>

#include "pavrel/core/data_folder.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/uuid.hpp"
#include "pavrel/core/host/files/sha256_text.hpp"
#include "pavrel/testing/failing_file_calls.hpp"
#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::file_receiver_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

fs::path utf8_path(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

void write_text(const fs::path& path, std::string_view text) {
  ASSERT_TRUE(os::write_file_synced(path, bytes_of(text), os::FileAccess::usual));
}

std::string read_text(const fs::path& path) {
  auto bytes = os::read_file(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

bool is_hidden(const fs::path& path) {
  auto attributes = os::system_file_calls().read_attributes(path);
  return attributes && (*attributes & os::kAttributeHidden) != 0;
}

// The names in the folder, as text.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  auto entries = os::system_file_calls().list_folder(folder);
  if (!entries) return names;
  for (const auto& entry : *entries) names.insert(entry.name.value_or("<not unicode>"));
  return names;
}

std::vector<std::string> partial_files_in(const fs::path& folder) {
  std::vector<std::string> partial;
  for (const auto& name : names_in(folder)) {
    if (is_partial_file_name(name)) partial.push_back(name);
  }
  return partial;
}

// A mark-downloaded callable that records what it was given and can fail.
struct MarkRecorder {
  std::vector<fs::path> marked;
  bool fail = false;
  std::vector<std::string>* log = nullptr;

  MarkDownloaded callable() {
    return [this](const fs::path& path) -> std::expected<void, std::string> {
      marked.push_back(path);
      if (log != nullptr) log->push_back("mark");
      if (fail) return std::unexpected(std::string("no zone for you"));
      return {};
    };
  }
};

struct WholeCase {
  std::string label;
  OfferedFile offered;
  std::vector<std::string> chunks;
  std::function<std::string(const std::string&)> hash;  // from the true hash
  std::string kept_as;
};

TEST(FileReceiver, KeepsAFileThatArrivedWhole) {
  const auto same = [](const std::string& h) { return h; };
  const std::vector<WholeCase> cases = {
      {"chunks", {"report.txt", 11}, {"hello", " ", "world"}, same, "report.txt"},
      {"one chunk of exactly the size", {"a.bin", 3}, {"abc"}, same, "a.bin"},
      {"empty file, no chunk", {"empty.txt", 0}, {}, same, "empty.txt"},
      {"empty chunks", {"e.txt", 2}, {"", "ab", ""}, same, "e.txt"},
      {"negative size, nothing sent", {"neg.txt", -5}, {}, same, "neg.txt"},
      {"upper-case hash", {"up.txt", 2}, {"hi"}, upper, "up.txt"},
      {"path in the name", {"..\\..\\Windows\\evil.txt", 1}, {"x"}, same, "evil.txt"},
      {"absolute path", {"/etc/passwd", 1}, {"x"}, same, "passwd"},
      {"device name", {"CON.txt", 1}, {"x"}, same, "_CON.txt"},
      {"stream name", {"name:stream", 1}, {"x"}, same, "name-stream"},
      {"nothing left of the name", {"..", 1}, {"x"}, same, "Untitled"},
      {"unicode name", {"caf\u00E9 \xF0\x9F\x98\x80.txt", 1}, {"x"}, same, "caf\u00E9 \xF0\x9F\x98\x80.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder temp;
    FileReceiver receiver(temp.path(), "Downloads", {c.offered});
    std::string all;
    for (const auto& chunk : c.chunks) {
      ASSERT_TRUE(receiver.write_chunk(bytes_of(chunk)));
      all += chunk;
    }
    MarkRecorder mark;
    auto kept = receiver.finish_file(c.hash(sha256_text(all)), mark.callable());
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->name, c.kept_as);
    EXPECT_EQ(kept->path, temp.path() / utf8_path(c.kept_as));
    EXPECT_TRUE(kept->last);
    EXPECT_EQ(read_text(kept->path), all);
    EXPECT_FALSE(is_hidden(kept->path));
    EXPECT_EQ(names_in(temp.path()), std::set<std::string>{c.kept_as});
    ASSERT_EQ(mark.marked.size(), 1u);
    EXPECT_TRUE(is_partial_file_name(os::path_text(mark.marked[0].filename())));
    EXPECT_EQ(mark.marked[0].parent_path(), temp.path());
  }
}

struct FailCase {
  std::string label;
  OfferedFile offered;
  std::vector<std::string> chunks;  // the last chunk written is the one expected to fail, when `at_chunk`
  bool at_chunk;
  std::function<std::string(const std::string&)> hash;
  bool mark_fails;
  std::string error;
};

TEST(FileReceiver, AFileThatDidNotArriveWholeLeavesNothing) {
  const auto same = [](const std::string& h) { return h; };
  const auto flip = [](std::string h) {
    h[10] = h[10] == '0' ? '1' : '0';
    return h;
  };
  const std::vector<FailCase> cases = {
      {"one byte more than offered", {"a.txt", 3}, {"abcd"}, true, same, false,
       "More arrived than was offered for a.txt."},
      {"second chunk goes past", {"a.txt", 3}, {"ab", "cd"}, true, same, false,
       "More arrived than was offered for a.txt."},
      {"negative size with bytes", {"neg.txt", -1}, {"x"}, true, same, false,
       "More arrived than was offered for neg.txt."},
      {"fewer bytes than offered", {"a.txt", 5}, {"abcd"}, false, same, false, "a.txt didn't arrive whole."},
      {"hash of 63 digits", {"a.txt", 1}, {"x"}, false, [](const std::string& h) { return h.substr(0, 63); }, false,
       "a.txt didn't arrive whole."},
      {"hash of 65 digits", {"a.txt", 1}, {"x"}, false, [](const std::string& h) { return h + "0"; }, false,
       "a.txt didn't arrive whole."},
      {"hash with a wrong digit", {"a.txt", 1}, {"x"}, false, flip, false, "a.txt didn't arrive whole."},
      {"empty hash", {"a.txt", 0}, {}, false, [](const std::string&) { return std::string(); }, false,
       "a.txt didn't arrive whole."},
      {"hash of another file", {"a.txt", 1}, {"x"}, false, [](const std::string&) { return sha256_text("y"); }, false,
       "a.txt didn't arrive whole."},
      {"mark fails", {"a.txt", 1}, {"x"}, false, same, true,
       "a.txt couldn't be marked as downloaded, so it wasn't kept."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder temp;
    write_text(temp.path() / "a.txt", "existing");
    FileReceiver receiver(temp.path(), "Downloads", {c.offered});
    std::string all;
    std::optional<std::string> error;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      auto written = receiver.write_chunk(bytes_of(c.chunks[i]));
      if (c.at_chunk && i + 1 == c.chunks.size()) {
        ASSERT_FALSE(written.has_value());
        error = written.error();
      } else {
        ASSERT_TRUE(written.has_value()) << written.error();
        all += c.chunks[i];
      }
    }
    if (!c.at_chunk) {
      MarkRecorder mark;
      mark.fail = c.mark_fails;
      auto kept = receiver.finish_file(c.hash(sha256_text(all)), mark.callable());
      ASSERT_FALSE(kept.has_value());
      error = kept.error();
    }
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"a.txt"});
    EXPECT_EQ(read_text(temp.path() / "a.txt"), "existing");
    EXPECT_EQ(receiver.index(), 0u);
  }
}

// Every text that names a file names it as it would be saved: an offered
// name with a line break would forge a line of the host's log, a direction
// mark would turn the text around, and a long one would fill it.
TEST(FileReceiver, TextsNameAFileByItsSafeName) {
  struct NameCase {
    std::string offered;
    std::string named;
  };
  const std::string uuid = "00000000-0000-0000-0000-000000000000";
  const std::vector<NameCase> cases = {
      {"evil\nViewer left.txt", "evilViewer left.txt"},
      {"evil\r\nA file transfer failed.txt", "evilA file transfer failed.txt"},
      {"ab\u202Ecd.txt", "abcd.txt"},
      {"..\\..\\win.ini", "win.ini"},
      {"con.txt", "_con.txt"},
      {".pavrel-" + uuid + ".part", "_.pavrel-" + uuid + ".part"},
      {std::string(1200, 'n'), std::string(200, 'n')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    testing::TempFolder temp;
    FileReceiver short_one(temp.path(), "Downloads", {{c.offered, 2}});
    ASSERT_TRUE(short_one.write_chunk(bytes_of("a")));
    MarkRecorder mark;
    EXPECT_EQ(short_one.finish_file(sha256_text("a"), mark.callable()).error(), c.named + " didn't arrive whole.");
    FileReceiver long_one(temp.path(), "Downloads", {{c.offered, 0}});
    EXPECT_EQ(long_one.write_chunk(bytes_of("a")).error(), "More arrived than was offered for " + c.named + ".");
    FileReceiver unmarked(temp.path(), "Downloads", {{c.offered, 0}});
    mark.fail = true;
    EXPECT_EQ(unmarked.finish_file(sha256_text(""), mark.callable()).error(),
              c.named + " couldn't be marked as downloaded, so it wasn't kept.");
    EXPECT_TRUE(names_in(temp.path()).empty());
  }
}

// A received file named like a temporary one is saved under another name,
// so the sweep at the next start only ever deletes its own files.
TEST(FileReceiver, AFileNamedLikeATemporaryOneOutlivesTheSweep) {
  testing::TempFolder temp;
  const std::string name = ".pavrel-00000000-0000-0000-0000-000000000000.part";
  FileReceiver receiver(temp.path(), "Downloads", {{name, 4}});
  ASSERT_TRUE(receiver.write_chunk(bytes_of("kept")));
  MarkRecorder mark;
  auto kept = receiver.finish_file(sha256_text("kept"), mark.callable());
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->name, "_" + name);
  sweep_partial_files(temp.path(), Clock::now() + std::chrono::hours(1));
  EXPECT_EQ(read_text(temp.path() / ("_" + name)), "kept");
}

TEST(FileReceiver, ATakenNameMovesOnToTheNextNumber) {
  testing::TempFolder temp;
  write_text(temp.path() / "report.txt", "first");
  write_text(temp.path() / "report 2.txt", "second");
  FileReceiver receiver(temp.path(), "Downloads", {{"report.txt", 5}});
  ASSERT_TRUE(receiver.write_chunk(bytes_of("third")));
  MarkRecorder mark;
  auto kept = receiver.finish_file(sha256_text("third"), mark.callable());
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(kept->name, "report 3.txt");
  EXPECT_EQ(read_text(temp.path() / "report.txt"), "first");
  EXPECT_EQ(read_text(temp.path() / "report 2.txt"), "second");
  EXPECT_EQ(read_text(temp.path() / "report 3.txt"), "third");
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"report.txt", "report 2.txt", "report 3.txt"}));
}

TEST(FileReceiver, AFolderOrADeviceNameTakesANumberToo) {
  testing::TempFolder temp;
  fs::create_directory(temp.path() / "photo.jpg");
  FileReceiver receiver(temp.path(), "Downloads", {{"photo.jpg", 1}, {"photo.jpg", 1}});
  MarkRecorder mark;
  ASSERT_TRUE(receiver.write_chunk(bytes_of("1")));
  auto first = receiver.finish_file(sha256_text("1"), mark.callable());
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->name, "photo 2.jpg");
  EXPECT_FALSE(first->last);
  EXPECT_TRUE(fs::is_directory(temp.path() / "photo.jpg"));
  ASSERT_TRUE(receiver.write_chunk(bytes_of("2")));
  auto second = receiver.finish_file(sha256_text("2"), mark.callable());
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_EQ(second->name, "photo 3.jpg");
  EXPECT_TRUE(second->last);
}

TEST(FileReceiver, FilesOfAnOfferInTurnThenNoMore) {
  testing::TempFolder temp;
  FileReceiver receiver(temp.path(), "the Pavrel folder", {{"one.txt", 3}, {"two.txt", 0}, {"three.txt", 5}});
  MarkRecorder mark;
  ASSERT_TRUE(receiver.write_chunk(bytes_of("one")));
  auto one = receiver.finish_file(sha256_text("one"), mark.callable());
  ASSERT_TRUE(one.has_value());
  EXPECT_FALSE(one->last);
  EXPECT_EQ(receiver.index(), 1u);
  auto two = receiver.finish_file(sha256_text(""), mark.callable());
  ASSERT_TRUE(two.has_value());
  EXPECT_FALSE(two->last);
  // A mismatch leaves the index on the failed file.
  ASSERT_TRUE(receiver.write_chunk(bytes_of("three")));
  EXPECT_EQ(receiver.finish_file(sha256_text("thref"), mark.callable()).error(), "three.txt didn't arrive whole.");
  EXPECT_EQ(receiver.index(), 2u);
  ASSERT_TRUE(receiver.write_chunk(bytes_of("three")));
  auto three = receiver.finish_file(sha256_text("three"), mark.callable());
  ASSERT_TRUE(three.has_value());
  EXPECT_TRUE(three->last);
  EXPECT_EQ(receiver.write_chunk(bytes_of("x")).error(), "No file is being received.");
  EXPECT_EQ(receiver.write_chunk({}).error(), "No file is being received.");
  EXPECT_EQ(receiver.finish_file(sha256_text(""), mark.callable()).error(), "No file is being received.");
  EXPECT_EQ(names_in(temp.path()), (std::set<std::string>{"one.txt", "two.txt", "three.txt"}));
  EXPECT_EQ(read_text(temp.path() / "three.txt"), "three");

  FileReceiver nothing(temp.path(), "Downloads", {});
  EXPECT_EQ(nothing.write_chunk(bytes_of("x")).error(), "No file is being received.");
  EXPECT_EQ(nothing.finish_file(sha256_text(""), mark.callable()).error(), "No file is being received.");
}

TEST(FileReceiver, HiddenWhileReceivingVisibleWhenKept) {
  testing::TempFolder temp;
  FileReceiver receiver(temp.path(), "Downloads", {{"movie.mp4", 4}});
  ASSERT_TRUE(receiver.write_chunk(bytes_of("mo")));
  const auto partial = partial_files_in(temp.path());
  ASSERT_EQ(partial.size(), 1u);
  EXPECT_EQ(names_in(temp.path()).size(), 1u);
  EXPECT_TRUE(is_hidden(temp.path() / partial[0]));
  // The temporary name carries a hyphenated lower-case UUID.
  const std::string middle = partial[0].substr(8, partial[0].size() - 13);
  EXPECT_EQ(parse_uuid(middle), middle);
  ASSERT_TRUE(receiver.write_chunk(bytes_of("vi")));
  EXPECT_EQ(partial_files_in(temp.path()), partial);
  MarkRecorder mark;
  auto kept = receiver.finish_file(sha256_text("movi"), mark.callable());
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(is_hidden(kept->path));
  EXPECT_TRUE(partial_files_in(temp.path()).empty());
}

TEST(FileReceiver, DroppedMidFileLeavesNoTemporaryFile) {
  testing::TempFolder temp;
  {
    FileReceiver receiver(temp.path(), "Downloads", {{"big.bin", 100}});
    ASSERT_TRUE(receiver.write_chunk(bytes_of("part of it")));
    ASSERT_EQ(partial_files_in(temp.path()).size(), 1u);
    // Moving the receiver keeps one temporary file, released once.
    FileReceiver moved = std::move(receiver);
    ASSERT_TRUE(moved.write_chunk(bytes_of("more")));
    EXPECT_EQ(partial_files_in(temp.path()).size(), 1u);
  }
  EXPECT_TRUE(names_in(temp.path()).empty());
}

// CONIN$ and CONOUT$ are not among the reserved names, so they reach the
// rename as they are. Windows may read them as the console; whatever the
// system does, the file is either kept as an ordinary file inside the
// folder or refused with the usual text, and nothing is written elsewhere.
TEST(FileReceiver, ConsoleNamesStayInTheFolder) {
  for (const std::string name : {"CONIN$", "CONOUT$", "conin$.txt"}) {
    SCOPED_TRACE(name);
    testing::TempFolder temp;
    FileReceiver receiver(temp.path(), "Downloads", {{name, 4}});
    ASSERT_TRUE(receiver.write_chunk(bytes_of("data")));
    MarkRecorder mark;
    auto kept = receiver.finish_file(sha256_text("data"), mark.callable());
    if (kept) {
      EXPECT_EQ(kept->name, name);
      EXPECT_EQ(names_in(temp.path()), std::set<std::string>{name});
      EXPECT_EQ(read_text(temp.path() / name), "data");
    } else {
      EXPECT_EQ(kept.error(), name + " couldn't be saved in Downloads.");
      EXPECT_TRUE(names_in(temp.path()).empty());
    }
    std::cout << "[ INFO     ] " << name << ": " << (kept ? "kept as an ordinary file" : kept.error()) << "\n";
  }
}

struct DoubleCase {
  std::string label;
  std::function<void(testing::FailingFileCalls&)> arrange;
  OfferedFile offered;
  std::string error;
};

TEST(FileReceiver, FileSystemFailuresLeaveNothingVisible) {
  const std::vector<DoubleCase> cases = {
      {"create fails", [](auto& c) { c.fail_create = true; }, {"a.txt", 1}, "Couldn't write to Downloads."},
      {"create fails for an empty file", [](auto& c) { c.fail_create = true; }, {"a.txt", 0},
       "Couldn't write to Downloads."},
      {"write fails", [](auto& c) { c.fail_write = true; }, {"a.txt", 1}, "Couldn't write to Downloads."},
      {"flush fails", [](auto& c) { c.fail_flush = true; }, {"a.txt", 1}, "Couldn't write to Downloads."},
      {"attributes unreadable", [](auto& c) { c.fail_read_attributes = true; }, {"a.txt", 1},
       "a.txt couldn't be saved in Downloads."},
      {"attributes unchangeable", [](auto& c) { c.fail_write_attributes = true; }, {"a.txt", 1},
       "a.txt couldn't be saved in Downloads."},
      {"rename fails", [](auto& c) { c.fail_rename = true; }, {"a.txt", 1}, "a.txt couldn't be saved in Downloads."},
      {"rename fails after taken names", [](auto& c) {
         c.renames_taken = 3;
         c.fail_rename = true;
       }, {"a.txt", 1}, "a.txt couldn't be saved in Downloads."},
      {"every name taken", [](auto& c) { c.renames_taken = -1; }, {"a.txt", 1},
       "a.txt couldn't be saved in Downloads."},
      {"delete fails too", [](auto& c) {
         c.fail_flush = true;
         c.fail_delete = true;
       }, {"a.txt", 1}, "Couldn't write to Downloads."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder temp;
    testing::FailingFileCalls calls;
    c.arrange(calls);
    std::optional<std::string> error;
    {
      FileReceiver receiver(temp.path(), "Downloads", {c.offered}, calls);
      std::string content(static_cast<std::size_t>(std::max<std::int64_t>(c.offered.size, 0)), 'x');
      if (!content.empty()) {
        auto written = receiver.write_chunk(bytes_of(content));
        if (!written) error = written.error();
      }
      if (!error) {
        MarkRecorder mark;
        auto kept = receiver.finish_file(sha256_text(content), mark.callable());
        ASSERT_FALSE(kept.has_value());
        error = kept.error();
      }
      EXPECT_EQ(receiver.index(), 0u);
    }
    EXPECT_EQ(error, c.error);
    std::set<std::string> visible;
    for (const auto& name : names_in(temp.path())) {
      if (!is_partial_file_name(name)) visible.insert(name);
    }
    EXPECT_TRUE(visible.empty()) << *visible.begin();
    if (!calls.fail_delete) {
      EXPECT_TRUE(partial_files_in(temp.path()).empty());
    }
    if (c.label == "every name taken") {
      EXPECT_EQ(calls.rename_calls, 10000);
    }
  }
}

TEST(FileReceiver, FlushesBeforeMarkingShowingAndRenaming) {
  testing::TempFolder temp;
  testing::FailingFileCalls calls;
  FileReceiver receiver(temp.path(), "Downloads", {{"a.txt", 2}}, calls);
  ASSERT_TRUE(receiver.write_chunk(bytes_of("ab")));
  const fs::path temporary = temp.path() / partial_files_in(temp.path()).at(0);
  EXPECT_TRUE(calls.is_hidden(temporary));
  MarkRecorder mark;
  mark.log = &calls.log;
  auto kept = receiver.finish_file(sha256_text("ab"), mark.callable());
  ASSERT_TRUE(kept.has_value()) << kept.error();
  EXPECT_EQ(calls.log, (std::vector<std::string>{"create", "write", "flush", "close", "mark", "attributes", "rename"}));
  EXPECT_EQ(mark.marked, std::vector<fs::path>{temporary});
  EXPECT_FALSE(calls.is_hidden(kept->path));
  EXPECT_FALSE(calls.is_hidden(temporary));
}

// Bytes that differ with their place, so a chunk written twice, lost or out
// of order shows in the file and in its hash.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 65'536) & 0xFF);
  return bytes;
}

// A large file is written on a second thread while it is hashed, and is
// pushed to the disk as it grows: every byte still lands in order, and the
// hash is over exactly the bytes written.
TEST(FileReceiver, LargeFilesArriveWholeInAnyChunking) {
  struct LargeCase {
    std::string label;
    std::size_t size;
    std::size_t chunk;
  };
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::vector<LargeCase> cases = {
      {"exactly the first mebibyte", kMiB, 262'144},
      {"one byte past it", kMiB + 1, 262'144},
      {"past a push to the disk, odd chunks", 17 * kMiB + 3, 100'003},
      {"one chunk far larger than the rest", 3 * kMiB, 3 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder temp;
    const std::string all = pattern(c.size);
    FileReceiver receiver(temp.path(), "Downloads", {{"big.bin", static_cast<std::int64_t>(c.size)}});
    for (std::size_t at = 0; at < all.size(); at += c.chunk) {
      const std::string_view chunk = std::string_view(all).substr(at, c.chunk);
      ASSERT_TRUE(receiver.write_chunk(bytes_of(chunk)));
    }
    MarkRecorder mark;
    auto kept = receiver.finish_file(sha256_text(all), mark.callable());
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_TRUE(read_text(kept->path) == all) << "the kept file differs from what was sent";
  }
}

TEST(FileReceiver, ALargeFileWithOneWrongByteIsNotKept) {
  testing::TempFolder temp;
  const std::size_t size = std::size_t{5} << 20;
  std::string sent = pattern(size);
  const std::string hash = sha256_text(sent);
  sent[size - 70'000] ^= 1;
  FileReceiver receiver(temp.path(), "Downloads", {{"big.bin", static_cast<std::int64_t>(size)}});
  for (std::size_t at = 0; at < size; at += 262'144) {
    ASSERT_TRUE(receiver.write_chunk(bytes_of(std::string_view(sent).substr(at, 262'144))));
  }
  MarkRecorder mark;
  auto kept = receiver.finish_file(hash, mark.callable());
  ASSERT_FALSE(kept.has_value());
  EXPECT_EQ(kept.error(), "big.bin didn't arrive whole.");
  EXPECT_TRUE(names_in(temp.path()).empty());
}

// A write that fails once the file is past its first mebibyte fails on the
// writing thread; the chunk still reports it and nothing stays behind.
TEST(FileReceiver, AWriteThatFailsLateLeavesNothing) {
  testing::TempFolder temp;
  testing::FailingFileCalls calls;
  const std::size_t size = std::size_t{4} << 20;
  const std::string all = pattern(size);
  std::optional<std::string> error;
  std::size_t failed_at = 0;
  {
    FileReceiver receiver(temp.path(), "Downloads", {{"big.bin", static_cast<std::int64_t>(size)}}, calls);
    for (std::size_t at = 0; at < size && !error; at += 262'144) {
      if (at == (std::size_t{2} << 20)) calls.fail_write = true;
      auto written = receiver.write_chunk(bytes_of(std::string_view(all).substr(at, 262'144)));
      if (!written) {
        error = written.error();
        failed_at = at;
      }
    }
  }
  EXPECT_EQ(error, "Couldn't write to Downloads.");
  EXPECT_EQ(failed_at, std::size_t{2} << 20);
  EXPECT_TRUE(names_in(temp.path()).empty());
}

// A file past its first mebibyte whose writing thread the system refuses
// fails as a failed write does, at that chunk, and nothing stays behind;
// the next file of another receiver is kept.
TEST(FileReceiver, AFileWhoseWritingThreadIsRefusedFailsAsAWriteThatFailed) {
  testing::TempFolder temp;
  const std::size_t size = std::size_t{2} << 20;
  const std::string all = pattern(size);
  std::optional<std::string> error;
  std::size_t failed_at = 0;
  {
    testing::ScriptedThreadStarts starts(testing::ScriptedThreadStarts::Starters::this_thread);
    starts.refuse_next();
    FileReceiver receiver(temp.path(), "Downloads", {{"big.bin", static_cast<std::int64_t>(size)}});
    for (std::size_t at = 0; at < size && !error; at += 262'144) {
      auto written = receiver.write_chunk(bytes_of(std::string_view(all).substr(at, 262'144)));
      if (!written) {
        error = written.error();
        failed_at = at;
      }
    }
    EXPECT_EQ(starts.refused(), 1u);
  }
  EXPECT_EQ(error, "Couldn't write to Downloads.");
  EXPECT_EQ(failed_at, std::size_t{1} << 20);
  EXPECT_TRUE(names_in(temp.path()).empty());
}

TEST(SweepPartialFiles, DeletesOnlyOldLeftoversOfItsOwnForm) {
  testing::TempFolder temp;
  const fs::path& folder = temp.path();
  const std::string uuid = "0b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20";
  const auto cut_off = Clock::now() + std::chrono::hours(1);
  const std::vector<std::string> leftovers = {
      ".pavrel-" + uuid + ".part",
      ".pavrel-" + upper(uuid) + ".part",
      ".pavrel-0b4e7a0e5c8d4a3f9e217d6c5b4a3f21.part",
  };
  const std::vector<std::string> others = {
      ".pavrel-not-a-uuid.part",
      ".pavrel-.part",
      ".pavrel-" + uuid + ".part.txt",
      "pavrel-" + uuid + ".part",
      ".pavrel-" + uuid.substr(1) + ".part",
      "report.txt",
  };
  for (const auto& name : leftovers) write_text(folder / name, "left");
  for (const auto& name : others) write_text(folder / name, "mine");
  const std::string newer = ".pavrel-1b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20.part";
  write_text(folder / newer, "new");
  fs::last_write_time(folder / newer, fs::file_time_type::clock::now() + std::chrono::hours(2));
  const std::string folder_name = ".pavrel-2b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20.part";
  fs::create_directory(folder / folder_name);
  write_text(folder / folder_name / ("inside" + std::string(".part")), "inside");
  const std::string nested = ".pavrel-3b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20.part";
  fs::create_directory(folder / "sub");
  write_text(folder / "sub" / nested, "deeper");

  const std::string link = ".pavrel-4b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20.part";
  write_text(folder / "target.txt", "target");
  const auto linked = testing::make_file_link(folder / "target.txt", folder / link);

  sweep_partial_files(folder, cut_off);

  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(fs::symlink_status(folder / name))) << name;
  for (const auto& name : others) EXPECT_EQ(read_text(folder / name), "mine") << name;
  EXPECT_EQ(read_text(folder / newer), "new");
  EXPECT_EQ(read_text(folder / folder_name / "inside.part"), "inside");
  EXPECT_EQ(read_text(folder / "sub" / nested), "deeper");
  EXPECT_EQ(read_text(folder / "target.txt"), "target");
  if (!linked) GTEST_SKIP() << "this system made no link to a file, so a leftover link was left out: "
                            << linked.error().message();
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / link)));
}

TEST(SweepPartialFiles, LeavesAFileBeingReceivedAndAMissingFolderAlone) {
  testing::TempFolder temp;
  const auto started = Clock::now() - std::chrono::hours(1);
  FileReceiver receiver(temp.path(), "Downloads", {{"a.txt", 4}});
  ASSERT_TRUE(receiver.write_chunk(bytes_of("ab")));
  sweep_partial_files(temp.path(), started);
  EXPECT_EQ(partial_files_in(temp.path()).size(), 1u);
  ASSERT_TRUE(receiver.write_chunk(bytes_of("cd")));
  MarkRecorder mark;
  EXPECT_TRUE(receiver.finish_file(sha256_text("abcd"), mark.callable()).has_value());
  sweep_partial_files(temp.path() / "missing", Clock::now());
}

TEST(PartialFileName, RecognisesOnlyItsOwnForm) {
  const std::string uuid = "0b4e7a0e-5c8d-4a3f-9e21-7d6c5b4a3f20";
  EXPECT_TRUE(is_partial_file_name(".pavrel-" + uuid + ".part"));
  EXPECT_TRUE(is_partial_file_name(".pavrel-{" + uuid + "}.part"));
  EXPECT_FALSE(is_partial_file_name(".pavrel-.part"));
  EXPECT_FALSE(is_partial_file_name(".pavrel-part"));
  EXPECT_FALSE(is_partial_file_name(".pavrel-" + uuid + ".PART"));
  EXPECT_FALSE(is_partial_file_name(".Pavrel-" + uuid + ".part"));
  EXPECT_FALSE(is_partial_file_name(".pavrel-" + uuid + "x.part"));
  EXPECT_FALSE(is_partial_file_name(""));
}

}  // namespace
}  // namespace pavrel::file_receiver_test
