// The host's offers of files: what an offer of paths says, the sentences
// that refuse one, and the life of a token on a clock moved by hand.

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/host/files/file_offers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "pavrel/testing/file_fixtures.hpp"
#include "pavrel/testing/scripted_platform.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::file_offers_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_file(const fs::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'x');
}

struct Files {
  testing::TempFolder temp;
  fs::path a = temp.path() / "a.txt";
  fs::path empty = temp.path() / "empty.bin";
  fs::path folder = temp.path() / "photos";
  fs::path missing = temp.path() / "gone.txt";
  Files() {
    write_file(a, 5);
    write_file(empty, 0);
    fs::create_directory(folder);
  }
};

TEST(BuildFileOffer, NamesAndSizesInOrderOrTheFirstProblem) {
  Files f;
  const fs::path link_to_folder = f.temp.path() / "link";
  const auto linked = testing::make_folder_link(f.folder, link_to_folder);
  using Result = std::expected<FileOffer, std::string>;
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    Result expected;
  };
  const Case cases[] = {
      {"no paths", {}, FileOffer{{}, FileDestination::clipboard}},
      {"files in order", {f.empty, f.a}, FileOffer{{{"empty.bin", 0}, {"a.txt", 5}}, FileDestination::clipboard}},
      {"a file, then a folder", {f.a, f.folder}, std::unexpected(std::string("Folders can't be dragged out yet."))},
      {"a missing file before a folder", {f.missing, f.folder}, std::unexpected(std::string("gone.txt can't be read."))},
      {"the root is a folder", {f.temp.path().root_path()},
       std::unexpected(std::string("Folders can't be dragged out yet."))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_file_offer(c.paths, FileDestination::clipboard), c.expected) << c.name;
  }
  if (linked) {
    EXPECT_EQ(build_file_offer(std::vector{link_to_folder}, FileDestination::clipboard),
              Result(std::unexpected(std::string("Folders can't be dragged out yet."))));
  }
  // The viewer's destination is kept.
  EXPECT_EQ(build_file_offer(std::vector{f.a}, FileDestination::downloads)->destination, FileDestination::downloads);
  if (!linked) GTEST_SKIP() << "this system made no link to a folder, so its case was left out: "
                            << linked.error().message();
}

TEST(FileOffers, AddRefusesWhatCannotBeOpenedOrOffered) {
  Files f;
  auto platform = std::make_shared<testing::ScriptedPlatform>();
  platform->set_cannot_open(f.empty);
  FileOffers offers;
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    std::string refusal;
  };
  const Case cases[] = {
      {"a placeholder that won't open", {f.a, f.empty}, "empty.bin can't be read."},
      {"a folder", {f.folder}, "Folders can't be dragged out yet."},
      {"a missing file", {f.missing}, "gone.txt can't be read."},
  };
  for (const auto& c : cases) {
    auto made = offers.add(c.paths, *platform);
    ASSERT_FALSE(made.has_value()) << c.name;
    EXPECT_EQ(made.error(), c.refusal) << c.name;
  }
  // Nothing is opened for a folder: the offer is refused before that.
  EXPECT_EQ(platform->calls("can_open_file").size(), 2u);
}

TEST(FileOffers, TokensAreRandomVersion4UuidsInSimpleForm) {
  Files f;
  testing::ScriptedPlatform platform;
  FileOffers offers;
  auto first = offers.add({f.a}, platform);
  auto second = offers.add({}, platform);  // nothing offered is still stored
  ASSERT_TRUE(first && second);
  for (const auto& token : {first->token, second->token}) {
    ASSERT_EQ(token.size(), 32u) << token;
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    EXPECT_EQ(token[12], '4') << token;
    EXPECT_NE(std::string("89ab").find(token[16]), std::string::npos) << token;
  }
  EXPECT_NE(first->token, second->token);
  EXPECT_EQ(first->offer, (FileOffer{{{"a.txt", 5}}, FileDestination::clipboard}));
  EXPECT_EQ(offers.take(second->token), std::vector<fs::path>{});
}

// A token is taken once; at 120 s it is gone, a nanosecond earlier it
// is not.
TEST(FileOffers, ATokenServesOneFetchWithinItsLife) {
  Files f;
  struct Case {
    const char* name;
    std::chrono::nanoseconds wait;
    bool alive;
  };
  const Case cases[] = {
      {"at once", 0s, true},
      {"119 s", 119s, true},
      {"119.999999999 s", 120s - 1ns, true},
      {"120 s", 120s, false},
      {"an hour", 3600s, false},
  };
  for (const auto& c : cases) {
    auto clock = std::make_shared<ManualClock>();
    testing::ScriptedPlatform platform(clock);
    FileOffers offers(clock);
    auto made = offers.add({f.a, f.empty}, platform);
    ASSERT_TRUE(made) << c.name;
    clock->advance(c.wait);
    const auto taken = offers.take(made->token);
    if (c.alive) {
      EXPECT_EQ(taken, (std::vector<fs::path>{f.a, f.empty})) << c.name;
    } else {
      EXPECT_FALSE(taken) << c.name;
    }
    // Whether it was found fresh or old, the token is spent.
    EXPECT_FALSE(offers.take(made->token)) << c.name;
  }
}

TEST(FileOffers, UnknownTokensFindNothingAndOldOffersAreSweptByTheNextAdd) {
  Files f;
  auto clock = std::make_shared<ManualClock>();
  testing::ScriptedPlatform platform(clock);
  FileOffers offers(clock);
  EXPECT_FALSE(offers.take(""));
  EXPECT_FALSE(offers.take("0123456789abcdef0123456789abcdef"));
  auto old = offers.add({f.a}, platform);
  clock->advance(100s);
  auto young = offers.add({f.empty}, platform);
  clock->advance(30s);  // the first is 130 s old, the second 30 s
  auto newest = offers.add({f.a}, platform);
  ASSERT_TRUE(old && young && newest);
  EXPECT_FALSE(offers.take(old->token));
  EXPECT_EQ(offers.take(young->token), std::vector<fs::path>{f.empty});
  EXPECT_EQ(offers.take(newest->token), std::vector<fs::path>{f.a});
}

}  // namespace
}  // namespace pavrel::file_offers_test
