#include "pavrel/core/data_folder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <span>
#include <thread>

#include "pavrel/core/atomic_file.hpp"
#include "pavrel/core/channel/peer_options.hpp"
#include "pavrel/core/fresh_folder.hpp"
#include "pavrel/core/os/files.hpp"
#include "pavrel/core/uuid.hpp"
#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::data_folder_test {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::regex kHyphenatedV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(DataFolder, DataDirFollowsTheFirstVariableThatIsSet) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  const Case cases[] = {
      {"LOCALAPPDATA first", {{"LOCALAPPDATA", "/l"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, fs::path("/l") / "Pavrel"},
      {"XDG_DATA_HOME next", {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, fs::path("/x") / "pavrel"},
      {"HOME last", {{"HOME", "/h"}}, fs::path("/h") / ".local" / "share" / "pavrel"},
      {"nothing set", {}, fs::path(".pavrel")},
      {"set but empty still counts", {{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, fs::path("") / "Pavrel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = data_dir_from([&](const char* name) -> std::optional<fs::path> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return fs::path(found->second);
    });
    EXPECT_EQ(dir, c.expected);
  }
}

TEST(DataFolder, ParsesTheUsualUuidForms) {
  const std::string want = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  const char* accepted[] = {
      "67e55044-10b1-426f-9247-bb680e5fe0c8",          "67E55044-10B1-426F-9247-BB680E5FE0C8",
      "67e5504410b1426f9247bb680e5fe0c8",              "{67e55044-10b1-426f-9247-bb680e5fe0c8}",
      "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", "URN:UUID:67E55044-10B1-426F-9247-BB680E5FE0C8",
  };
  for (const char* text : accepted) EXPECT_EQ(parse_uuid(text), want) << text;
  const char* refused[] = {
      "",
      "hello",
      "67e55044-10b1-426f-9247-bb680e5fe0c",    // one digit short
      "67e55044-10b1-426f-9247-bb680e5fe0cg",   // not hexadecimal
      "67e5504410b1-426f-9247-bb680e5fe0c8--",  // hyphens misplaced
      "{67e5504410b1426f9247bb680e5fe0c8}",     // braces need hyphens
  };
  for (const char* text : refused) EXPECT_EQ(parse_uuid(text), std::nullopt) << text;
  EXPECT_TRUE(std::regex_match(random_uuid(), kHyphenatedV4));
}

TEST(DataFolder, MachineIdKeepsAReadableUuidAndReplacesAnythingElse) {
  TempFolder temp;
  const fs::path file = temp.path() / "machine-id";

  write_text(file, "67E55044-10B1-426F-9247-BB680E5FE0C8\n");
  EXPECT_EQ(load_or_create_machine_id(temp.path()), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  EXPECT_EQ(read_text(file), "67E55044-10B1-426F-9247-BB680E5FE0C8\n") << "the file keeps its text";

  write_text(file, "laptop");
  const auto replaced = load_or_create_machine_id(temp.path());
  ASSERT_TRUE(replaced.has_value());
  EXPECT_TRUE(std::regex_match(*replaced, kHyphenatedV4));
  EXPECT_EQ(read_text(file), *replaced);
  EXPECT_EQ(load_or_create_machine_id(temp.path()), *replaced) << "stable once written";

  const fs::path nested = temp.path() / "a" / "b";
  const auto created = load_or_create_machine_id(nested);
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(read_text(nested / "machine-id"), *created);
}

TEST(DataFolder, MachineIdReportsAFolderThatCannotBeMade) {
  TempFolder temp;
  write_text(temp.path() / "plain-file", "x");
  EXPECT_FALSE(load_or_create_machine_id(temp.path() / "plain-file" / "inside").has_value());
}

TEST(DataFolder, WriteFileAtomicReplacesTheWholeFile) {
  TempFolder temp;
  const fs::path folder = temp.path() / "new" / "folder";
  ASSERT_TRUE(write_file_atomic(folder, "settings.json", bytes_of("first, longer text")));
  ASSERT_TRUE(write_file_atomic(folder, "settings.json", bytes_of("second")));
  EXPECT_EQ(read_text(folder / "settings.json"), "second");
  EXPECT_FALSE(fs::exists(folder / "settings.json.partial"));
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"settings.json"}));
}

TEST(DataFolder, WriteFileAtomicReportsTheFirstFailure) {
  TempFolder temp;
  write_text(temp.path() / "plain-file", "x");
  EXPECT_FALSE(write_file_atomic(temp.path() / "plain-file", "a", bytes_of("b")).has_value());
  // A folder in the target's place: the write succeeds, the rename fails, and
  // the folder is left as it was.
  fs::create_directories(temp.path() / "target" / "inside");
  EXPECT_FALSE(write_file_atomic(temp.path(), "target", bytes_of("b")).has_value());
  EXPECT_TRUE(fs::exists(temp.path() / "target" / "inside"));
  // The failed write took its temporary file away with it.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(temp.path())) names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"plain-file", "target"}));
}

TEST(DataFolder, AWriteLeavesAnotherWritersTemporaryFileAlone) {
  TempFolder temp;
  // What another writer of the same name has half written.
  write_text(temp.path() / "device-log.partial", "the other writer's bytes");
  ASSERT_TRUE(write_file_atomic(temp.path(), "device-log", bytes_of("mine")));
  EXPECT_EQ(read_text(temp.path() / "device-log"), "mine");
  EXPECT_EQ(read_text(temp.path() / "device-log.partial"), "the other writer's bytes");
}

TEST(DataFolder, TwoWritersOfOneNameNeverTearIt) {
  TempFolder temp;
  const std::string first(64 * 1024, 'a');
  const std::string second(48 * 1024, 'b');
  std::atomic<int> written{0};
  const auto writer = [&](const std::string& text) {
    for (int i = 0; i < 60; ++i) {
      // Windows may refuse a rename while the other one is under way; the
      // file then stays as the other writer left it, whole.
      if (write_file_atomic(temp.path(), "device-log", bytes_of(text))) ++written;
    }
  };
  std::thread one(writer, first);
  std::thread two(writer, second);
  one.join();
  two.join();
  EXPECT_GT(written.load(), 0);
  const std::string last = read_text(temp.path() / "device-log");
  EXPECT_TRUE(last == first || last == second) << "a torn file of " << last.size() << " bytes";
  for (const auto& entry : fs::directory_iterator(temp.path())) {
    EXPECT_EQ(entry.path().filename().string(), "device-log");
  }
}

TEST(DataFolder, FreshFoldersAreNewAndUnmade) {
  TempFolder temp;
  const fs::path first = fresh_folder_in(temp.path());
  const fs::path second = fresh_folder_in(temp.path());
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), temp.path());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_TRUE(std::regex_match(first.filename().string(), std::regex("[0-9a-f]{32}")));
}

TEST(DataFolder, FoldersNamedOutsideTheAnsiCodePage) {
  // User names such as these end up in the data folder's path; on Windows a
  // path made from a narrow string would go through the ANSI code page.
  for (const std::string name : {"Zo\xc3\xab", "\xe7\xa7\x8b\xe5\xad\x90", "\xce\xa9\xce\xbc\xce\xad\xce\xb3\xce\xb1 \xf0\x9f\x98\x80"}) {
    SCOPED_TRACE(name);
    TempFolder temp;
    const fs::path folder = temp.path() / os::path_from_utf8(name);
    EXPECT_EQ(os::file_name_text(folder), name);
    ASSERT_TRUE(write_file_atomic(folder, name + ".txt", bytes_of("kept")));
    EXPECT_EQ(os::file_name_text(folder / os::path_from_utf8(name + ".txt")), name + ".txt");
    const auto read = os::read_file(folder / os::path_from_utf8(name + ".txt"));
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(read->begin(), read->end()), "kept");
    EXPECT_EQ(load_or_create_machine_id(folder).value(), load_or_create_machine_id(folder).value());

    const fs::path stale = fresh_folder_in(folder);
    fs::create_directories(stale);
    write_text(stale / "f", "x");
    sweep_stale_folders(folder, fs::file_time_type::clock::now() + std::chrono::hours(48));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(folder / os::path_from_utf8(name + ".txt")));
  }
}

TEST(DataFolder, SweepDeletesOnlyOldFoldersItNamed) {
  TempFolder temp;
  const fs::path root = temp.path() / "Pasted";
  fs::create_directories(root);
  const auto now = fs::file_time_type::clock::now();
  using std::chrono::seconds;
  struct Case {
    const char* name;
    std::string file_name;
    bool folder;
    seconds age;
    bool kept;
  };
  const Case cases[] = {
      {"a day and a second old", "0123456789abcdef0123456789abcdef", true, seconds(86'401), false},
      {"a second short of a day", "11111111111111111111111111111111", true, seconds(86'399), true},
      {"exactly a day", "22222222222222222222222222222222", true, seconds(86'400), true},
      {"written in the future", "33333333333333333333333333333333", true, seconds(-100), true},
      {"a plain file of that name", "44444444444444444444444444444444", false, seconds(1'000'000), true},
      {"a name it did not make", "Holiday photos", true, seconds(1'000'000), true},
      // Not the first row's name in capitals: where names ignore case that
      // would be the same folder.
      {"upper-case digits it did not make", "FEDCBA9876543210FEDCBA9876543210", true, seconds(1'000'000), true},
  };
  for (const Case& c : cases) {
    const fs::path path = root / c.file_name;
    if (c.folder) {
      fs::create_directories(path / "deep" / "er");
      write_text(path / "deep" / "file.txt", "x");
    } else {
      write_text(path, "x");
    }
    const auto set = testing::set_last_write_time(path, now - c.age);
    ASSERT_TRUE(set) << c.name << ": " << set.error().message();
  }
  sweep_stale_folders(root, now);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(root / c.file_name), c.kept) << c.name;
}

TEST(DataFolder, SweepNeverFollowsLinks) {
  TempFolder temp;
  const fs::path root = temp.path() / "Offered";
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  write_text(outside / "keep.txt", "mine");
  const auto now = fs::file_time_type::clock::now();
  const auto old = now - std::chrono::seconds(200'000);

  // An old folder of ours with a link inside to a folder elsewhere, and a
  // link that itself has the form of our names.
  const fs::path ours = root / "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  fs::create_directories(ours);
  const auto linked = testing::make_folder_link(outside, ours / "link");
  if (!linked) GTEST_SKIP() << "this system made no link to a folder: " << linked.error().message();
  const fs::path named_like_ours = root / "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
  ASSERT_TRUE(testing::make_folder_link(outside, named_like_ours));
  // Old by whichever time the system reports for a link: its own, or that
  // of what it leads to.
  for (const auto& [path, of] : {std::pair{ours, testing::TimeOf::target}, std::pair{outside, testing::TimeOf::target},
                                 std::pair{named_like_ours, testing::TimeOf::link}}) {
    const auto set = testing::set_last_write_time(path, old, of);
    ASSERT_TRUE(set) << path << ": " << set.error().message();
  }

  sweep_stale_folders(root, now);
  EXPECT_FALSE(fs::exists(fs::symlink_status(ours)));
  EXPECT_TRUE(fs::exists(fs::symlink_status(named_like_ours)));
  EXPECT_EQ(read_text(outside / "keep.txt"), "mine");
}

TEST(DataFolder, SweepOfAMissingFolderDoesNothing) {
  TempFolder temp;
  sweep_stale_folders(temp.path() / "missing");
  EXPECT_FALSE(fs::exists(temp.path() / "missing"));
}

TEST(DataFolder, FileNameText) {
  const std::pair<fs::path, std::string> cases[] = {
      {fs::path("a") / "b.txt", "b.txt"},
      {fs::path("a") / "b" / "", "b"},
      {fs::path("a") / "b" / ".", "b"},
      {fs::path("a") / "..", ""},
      {fs::path("/"), ""},
      {fs::path(""), ""},
      {fs::path(u8"d\u00e9j\u00e0 vu.txt"), "d\xc3\xa9j\xc3\xa0 vu.txt"},
  };
  for (const auto& [path, text] : cases) EXPECT_EQ(os::file_name_text(path), text) << path;
  if constexpr (std::is_same_v<fs::path::value_type, char>) {
    EXPECT_EQ(os::file_name_text(fs::path("dir/bad\xff.txt")), "bad\xef\xbf\xbd.txt");
  }
}

TEST(DataFolder, ComputerNameDropsExactlyLowerCaseLocal) {
  const std::pair<const char*, const char*> cases[] = {
      {"studio.local", "studio"}, {"studio.LOCAL", "studio.LOCAL"}, {".local", ""},
      {"local", "local"},         {"studio", "studio"},             {"studio.local.", "studio.local."},
  };
  for (const auto& [host, name] : cases) EXPECT_EQ(without_local_suffix(host), name) << host;
}

TEST(PeerOptions, Defaults) {
  const PeerOptions options = PeerOptions::create();
  EXPECT_EQ(options.name, computer_name());
  EXPECT_TRUE(std::regex_match(options.id, kHyphenatedV4));
  EXPECT_NE(PeerOptions::create().id, options.id);
  EXPECT_EQ(options.session_timeout, std::chrono::seconds(10));
  EXPECT_EQ(options.platform, Platform::windows);
}

}  // namespace
}  // namespace pavrel::data_folder_test
