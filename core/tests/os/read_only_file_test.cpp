#include "pavrel/core/os/read_only_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::read_only_file_test {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(ReadOnlyFile, ReadsAtAnyOffset) {
  testing::TempFolder temp;
  const auto bytes = pattern(10'000);
  write_bytes(temp.path() / "f.bin", bytes);
  auto file = os::ReadOnlyFile::open(temp.path() / "f.bin");
  ASSERT_TRUE(file.has_value()) << file.error().message();
  struct Row {
    std::uint64_t offset;
    std::size_t asked;
    std::size_t got;
  };
  const Row rows[] = {
      {0, 100, 100}, {9'000, 100, 100}, {9'950, 100, 50}, {10'000, 100, 0}, {1ull << 40, 100, 0}, {5, 0, 0},
      {0, 10'000, 10'000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offset);
    std::vector<std::uint8_t> buffer(row.asked);
    const auto read = file->read_at(row.offset, buffer);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    EXPECT_EQ(*read, row.got);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*read),
                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(row.offset, 10'000))));
  }
}

TEST(ReadOnlyFile, ReadersOnThreadsShareNoPointer) {
  testing::TempFolder temp;
  const auto bytes = pattern(1 << 20);
  write_bytes(temp.path() / "f.bin", bytes);
  auto file = os::ReadOnlyFile::open(temp.path() / "f.bin");
  ASSERT_TRUE(file.has_value());
  std::vector<std::thread> readers;
  std::vector<int> mismatches(4, 0);
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&, r] {
      std::vector<std::uint8_t> buffer(4096);
      for (std::uint64_t at = static_cast<std::uint64_t>(r) * 4096; at < bytes.size(); at += 4 * 4096) {
        const auto read = file->read_at(at, buffer);
        if (!read || *read != buffer.size() || !std::equal(buffer.begin(), buffer.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at))) {
          ++mismatches[static_cast<std::size_t>(r)];
        }
      }
    });
  }
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST(ReadOnlyFile, MissingFileAndMovedFrom) {
  testing::TempFolder temp;
  EXPECT_FALSE(os::ReadOnlyFile::open(temp.path() / "missing").has_value());
  write_bytes(temp.path() / "f", pattern(3));
  auto first = os::ReadOnlyFile::open(temp.path() / "f");
  ASSERT_TRUE(first.has_value());
  os::ReadOnlyFile second = std::move(*first);
  std::vector<std::uint8_t> buffer(3);
  const auto read = second.read_at(0, buffer);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, 3u);
  EXPECT_EQ(buffer, pattern(3));
}

}  // namespace
}  // namespace pavrel::read_only_file_test
