#include "pavrel/core/os/file_calls.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "pavrel/core/os/files.hpp"
#include "pavrel/testing/failing_file_calls.hpp"
#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/scripted_thread_starts.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::file_calls_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string read_text(const fs::path& path) {
  auto bytes = os::read_file(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

bool is_hidden(const fs::path& path) {
  auto attributes = os::system_file_calls().read_attributes(path);
  return attributes && (*attributes & os::kAttributeHidden) != 0;
}

TEST(FileCalls, NewFileIsCreatedOnlyWhereNothingIs) {
  testing::TempFolder temp;
  auto& calls = os::system_file_calls();
  const fs::path path = temp.path() / "new.bin";
  auto file = calls.create_new(path, false);
  ASSERT_TRUE(file.has_value()) << file.error().message();
  const auto bytes = bytes_of("hello, file");
  ASSERT_TRUE((*file)->write_all(bytes));
  ASSERT_TRUE((*file)->write_all({}));
  ASSERT_TRUE((*file)->flush());
  ASSERT_TRUE((*file)->close());
  EXPECT_FALSE((*file)->write_all(bytes)) << "a closed file took bytes";
  EXPECT_FALSE((*file)->close());
  EXPECT_EQ(read_text(path), "hello, file");

  // An existing name, whatever it is, is never opened.
  EXPECT_FALSE(calls.create_new(path, false).has_value());
  EXPECT_EQ(read_text(path), "hello, file");
  fs::create_directory(temp.path() / "folder");
  EXPECT_FALSE(calls.create_new(temp.path() / "folder", false).has_value());
  EXPECT_FALSE(calls.create_new(temp.path() / "missing" / "x", false).has_value());
}

TEST(FileCalls, NewFileNeverFollowsALink) {
  testing::TempFolder temp;
  const fs::path target = temp.path() / "target.txt";
  const auto linked = testing::make_file_link(target, temp.path() / "dangling");
  if (!linked) GTEST_SKIP() << "this system made no link to a file: " << linked.error().message();
  EXPECT_FALSE(os::system_file_calls().create_new(temp.path() / "dangling", false).has_value());
  EXPECT_FALSE(fs::exists(target));
}

TEST(FileCalls, HiddenWhileTemporaryVisibleUnderItsOwnName) {
  testing::TempFolder temp;
  auto& calls = os::system_file_calls();
  const fs::path temporary = temp.path() / ".pavrel-x.part";
  const fs::path plain = temp.path() / "plain.txt";
  const fs::path attribute_only = temp.path() / "attribute-only.txt";
  auto file = calls.create_new(temporary, true);
  ASSERT_TRUE(file.has_value());
  ASSERT_TRUE((*file)->close());
  ASSERT_TRUE(calls.create_new(plain, false).has_value());
  ASSERT_TRUE(calls.create_new(attribute_only, true).has_value());
  EXPECT_TRUE(is_hidden(temporary));
  EXPECT_FALSE(is_hidden(plain));
  // Where hiding is an attribute, a name without the dot is hidden too.
  EXPECT_EQ(is_hidden(attribute_only), !os::hidden_by_leading_dot());

  for (const fs::path& path : {temporary, attribute_only}) {
    auto attributes = calls.read_attributes(path);
    ASSERT_TRUE(attributes.has_value());
    std::uint32_t cleared = *attributes & ~os::kAttributeHidden;
    if (cleared == 0) cleared = os::kAttributeNormal;
    ASSERT_TRUE(calls.write_attributes(path, cleared));
  }
  EXPECT_FALSE(is_hidden(attribute_only));

  const fs::path kept = temp.path() / "kept.txt";
  ASSERT_TRUE(calls.rename_no_replace(temporary, kept));
  EXPECT_FALSE(is_hidden(kept));

  // The attribute travels with a renamed file, so clearing it is what makes
  // a kept file visible where hiding is an attribute.
  const fs::path still_hidden = temp.path() / "still-hidden.txt";
  ASSERT_TRUE(calls.create_new(still_hidden, true).has_value());
  ASSERT_TRUE(calls.rename_no_replace(still_hidden, temp.path() / "renamed.txt"));
  EXPECT_EQ(is_hidden(temp.path() / "renamed.txt"), !os::hidden_by_leading_dot());

  EXPECT_FALSE(calls.read_attributes(temp.path() / "missing").has_value());
  EXPECT_FALSE(calls.write_attributes(temp.path() / "missing", os::kAttributeNormal).has_value());
}

TEST(FileCalls, RenameNeverReplacesAndTellsATakenNameApart) {
  testing::TempFolder temp;
  auto& calls = os::system_file_calls();
  const fs::path from = temp.path() / "from.txt";
  const fs::path taken = temp.path() / "taken.txt";
  write_text(from, "new");
  write_text(taken, "old");
  fs::create_directory(temp.path() / "folder");

  struct Row {
    fs::path from;
    fs::path to;
    bool exists;
  };
  const std::vector<Row> failures = {
      {from, taken, true},
      {from, temp.path() / "folder", true},
      {temp.path() / "missing.txt", temp.path() / "free.txt", false},
      {from, temp.path() / "no-folder" / "x.txt", false},
  };
  for (const auto& row : failures) {
    SCOPED_TRACE(row.to.string());
    auto renamed = calls.rename_no_replace(row.from, row.to);
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().exists, row.exists);
    EXPECT_FALSE(renamed.error().error.text.empty());
  }
  EXPECT_EQ(read_text(from), "new");
  EXPECT_EQ(read_text(taken), "old");
  EXPECT_FALSE(fs::exists(temp.path() / "free.txt"));

  ASSERT_TRUE(calls.rename_no_replace(from, temp.path() / "free.txt"));
  EXPECT_FALSE(fs::exists(from));
  EXPECT_EQ(read_text(temp.path() / "free.txt"), "new");
}

TEST(FileCalls, ListsAFolderWithKindsAndLastWriteTimes) {
  testing::TempFolder temp;
  auto& calls = os::system_file_calls();
  const auto before = Clock::now() - std::chrono::minutes(5);
  write_text(temp.path() / "a.txt", "a");
  fs::create_directory(temp.path() / "sub");
  write_text(temp.path() / "sub" / "inner.txt", "not listed");
  write_text(temp.path() / "old.txt", "o");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(temp.path() / "old.txt", old_time);
  const auto link_made = testing::make_file_link(temp.path() / "a.txt", temp.path() / "link");
  const bool linked = link_made.has_value();
  const fs::path bad_name = os::hidden_by_leading_dot() ? fs::path(std::string("bad\xff")) : fs::path(std::wstring(L"bad\xd800"));
  write_text(temp.path() / bad_name, "b");
  const bool bad_made = fs::exists(temp.path() / bad_name);

  auto listed = calls.list_folder(temp.path());
  ASSERT_TRUE(listed.has_value()) << listed.error().message();
  const auto find = [&](std::string_view name) -> const os::FolderEntry* {
    for (const auto& entry : *listed) {
      if (entry.name == name) return &entry;
    }
    return nullptr;
  };
  ASSERT_NE(find("a.txt"), nullptr);
  EXPECT_EQ(find("a.txt")->kind, os::EntryKind::file);
  EXPECT_EQ(find("a.txt")->path, temp.path() / "a.txt");
  EXPECT_GT(find("a.txt")->last_write, before);
  ASSERT_NE(find("sub"), nullptr);
  EXPECT_EQ(find("sub")->kind, os::EntryKind::folder);
  EXPECT_EQ(find("inner.txt"), nullptr);
  ASSERT_NE(find("old.txt"), nullptr);
  EXPECT_LT(find("old.txt")->last_write, Clock::now() - std::chrono::hours(47));
  EXPECT_GT(find("old.txt")->last_write, Clock::now() - std::chrono::hours(49));
  if (linked) {
    ASSERT_NE(find("link"), nullptr);
    EXPECT_EQ(find("link")->kind, os::EntryKind::link);
  }
  std::size_t expected = 3 + (linked ? 1 : 0) + (bad_made ? 1 : 0);
  EXPECT_EQ(listed->size(), expected);
  if (bad_made) {
    const auto bad = std::find_if(listed->begin(), listed->end(), [](const auto& e) { return !e.name; });
    ASSERT_NE(bad, listed->end()) << "a name that is not Unicode was given as text";
    EXPECT_EQ(bad->path, temp.path() / bad_name);
  }

  EXPECT_FALSE(calls.list_folder(temp.path() / "missing").has_value());
  fs::create_directory(temp.path() / "empty");
  auto empty = calls.list_folder(temp.path() / "empty");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  if (!linked) GTEST_SKIP() << "this system made no link to a file, so a listed link was left out: "
                            << link_made.error().message();
}

TEST(FileCalls, DeletesOneFileOrALinkButNeverAFolder) {
  testing::TempFolder temp;
  auto& calls = os::system_file_calls();
  write_text(temp.path() / "file.txt", "x");
  fs::create_directory(temp.path() / "folder");
  write_text(temp.path() / "folder" / "inside.txt", "x");

  EXPECT_TRUE(calls.delete_file(temp.path() / "file.txt"));
  EXPECT_FALSE(fs::exists(temp.path() / "file.txt"));
  EXPECT_FALSE(calls.delete_file(temp.path() / "file.txt").has_value());
  EXPECT_FALSE(calls.delete_file(temp.path() / "folder").has_value());
  EXPECT_TRUE(fs::exists(temp.path() / "folder" / "inside.txt"));

  // Each kind of link this system makes: a link goes as a link, never what
  // it leads to.
  write_text(temp.path() / "target.txt", "kept");
  const auto file_link = testing::make_file_link(temp.path() / "target.txt", temp.path() / "file-link");
  const auto folder_link = testing::make_folder_link(temp.path() / "folder", temp.path() / "folder-link");
  if (file_link) {
    EXPECT_TRUE(calls.delete_file(temp.path() / "file-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "file-link")));
  }
  if (folder_link) {
    EXPECT_TRUE(calls.delete_file(temp.path() / "folder-link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp.path() / "folder-link")));
  }
  EXPECT_EQ(read_text(temp.path() / "target.txt"), "kept");
  EXPECT_TRUE(fs::exists(temp.path() / "folder" / "inside.txt"));
  if (!file_link) GTEST_SKIP() << "this system made no link to a file: " << file_link.error().message();
  if (!folder_link) GTEST_SKIP() << "this system made no link to a folder: " << folder_link.error().message();
}

// A new file asked to push to the disk as it grows syncs on a thread of its
// own; whatever the order of pushes, flush and close, every byte is in the
// file and the sync is over before the file is closed. A push the system
// has no thread for is skipped: it is only a hint, and the flush syncs all.
TEST(FileCalls, NewFilePushedToTheDiskAsItGrowsKeepsEveryByte) {
  struct PushCase {
    std::string label;
    bool flush;
    bool close;
    bool refused = false;  // every start of the syncing thread
  };
  const std::vector<PushCase> cases = {
      {"flushed and closed", true, true},
      {"closed without a flush", false, true},
      {"dropped while a push may run", false, false},
      {"flushed, then dropped", true, false},
      {"flushed and closed, no thread to push on", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::TempFolder temp;
    const fs::path path = temp.path() / "grown.bin";
    std::string expected;
    std::optional<testing::ScriptedThreadStarts> starts;
    if (c.refused) {
      starts.emplace(testing::ScriptedThreadStarts::Starters::this_thread);
      starts->refuse_every(1);
    }
    {
      auto file = os::system_file_calls().create_new(path, false);
      ASSERT_TRUE(file.has_value());
      for (int i = 0; i < 24; ++i) {
        const std::string part(65'536 + static_cast<std::size_t>(i), static_cast<char>('a' + i));
        ASSERT_TRUE((*file)->write_all(bytes_of(part)));
        expected += part;
        if (i % 3 == 0) (*file)->push_to_disk();
      }
      if (c.flush) {
        EXPECT_TRUE((*file)->flush());
        ASSERT_TRUE((*file)->write_all(bytes_of("tail")));
        expected += "tail";
        (*file)->push_to_disk();
        EXPECT_TRUE((*file)->flush());
      }
      if (c.close) {
        EXPECT_TRUE((*file)->close());
        (*file)->push_to_disk();  // a closed file has nothing to push
        EXPECT_FALSE((*file)->flush().has_value());
      }
    }
    EXPECT_TRUE(read_text(path) == expected) << "the file differs from what was written";
    if (starts) {
      EXPECT_EQ(starts->refused(), starts->starts()) << "no push started a thread";
    }
  }
}

TEST(FailingFileCalls, FailsOnDemandAndFollowsTheHiddenFlag) {
  testing::TempFolder temp;
  testing::FailingFileCalls calls;
  const fs::path path = temp.path() / "plain-name";
  auto file = calls.create_new(path, true);
  ASSERT_TRUE(file.has_value());
  EXPECT_TRUE(calls.is_hidden(path));
  EXPECT_TRUE((*calls.read_attributes(path) & os::kAttributeHidden) != 0);
  calls.fail_flush = true;
  EXPECT_FALSE((*file)->flush().has_value());
  calls.fail_flush = false;
  EXPECT_TRUE((*file)->flush().has_value());
  ASSERT_TRUE((*file)->close());
  ASSERT_TRUE(calls.write_attributes(path, os::kAttributeNormal));
  EXPECT_FALSE(calls.is_hidden(path));
  calls.renames_taken = 2;
  EXPECT_TRUE(calls.rename_no_replace(path, temp.path() / "a").error().exists);
  EXPECT_TRUE(calls.rename_no_replace(path, temp.path() / "a").error().exists);
  EXPECT_TRUE(calls.rename_no_replace(path, temp.path() / "a").has_value());
  EXPECT_TRUE(fs::exists(temp.path() / "a"));
  EXPECT_EQ((std::vector<std::string>{"create", "flush", "flush", "close", "attributes", "rename", "rename", "rename"}),
            calls.log);
}

}  // namespace
}  // namespace pavrel::file_calls_test
