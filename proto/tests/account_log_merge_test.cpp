#include "pavrel/proto/account_log_merge.hpp"

#include <gtest/gtest.h>

#include "pavrel/testing/log_fixture.hpp"

namespace pavrel::account_log_merge_test {
namespace {

using testing::Computers;

struct MergeCase {
  const char* name;
  std::vector<Entry> local;
  std::optional<Hash32> confirmed;
  std::vector<Entry> received;
  bool from_root;
  MergeKind kind;
  std::size_t count;
  std::vector<Entry> new_log;  // expected for Extends and Diverges
};

std::vector<Entry> first(const std::vector<Entry>& list, std::size_t n) {
  return {list.begin(), list.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<Entry> plus(std::vector<Entry> list, const Entry& entry) {
  list.push_back(entry);
  return list;
}

std::vector<MergeCase> merge_cases() {
  const Computers p;
  const std::vector<Entry> three = p.three();
  const std::vector<Entry> four = plus(three, Computers::add(three.back(), p.c, p.member_w()));
  const Entry other_third = Computers::add(three[1], p.b, p.member_w());  // differs from three[2]
  const std::vector<Entry> forked = plus(first(three, 2), other_third);
  Entry bad = Computers::add(three.back(), p.a, p.member_w());
  bad.signature[0] ^= 1;
  Entry garbage;
  garbage.signature.fill(0x55);
  const std::vector<Entry> other_root{Entry::sign(Kind::root, Hash32{}, "other", p.member_b(), 1, p.b), garbage};
  const Entry next = Computers::add(three.back(), p.a, p.member_w());
  const Entry after_older = Computers::add(three[1], p.a, p.member_w());
  Hash32 unknown{};
  unknown.fill(0xee);

  return {
      // From the root.
      {"own entries", three, std::nullopt, three, true, MergeKind::Same, 0, {}},
      {"own entries with one more", three, std::nullopt, four, true, MergeKind::Extends, 1, four},
      {"last entry differs", three, std::nullopt, forked, true, MergeKind::Diverges, 1, forked},
      {"last entry differs, older head confirmed", three, three[1].hash(), forked, true, MergeKind::Diverges, 1,
       forked},
      {"last entry differs, that entry confirmed", three, three[2].hash(), forked, true, MergeKind::Invalid, 0, {}},
      {"valid prefix two shorter", four, std::nullopt, first(four, 2), true, MergeKind::Diverges, 2, first(four, 2)},
      {"valid prefix two shorter, local head confirmed", four, four.back().hash(), first(four, 2), true,
       MergeKind::Invalid, 0, {}},
      {"valid prefix, confirmed head inside it", four, four[1].hash(), first(four, 2), true, MergeKind::Diverges, 2,
       first(four, 2)},
      {"confirmed head the local log does not hold", four, unknown, first(four, 2), true, MergeKind::Diverges, 2,
       first(four, 2)},
      {"confirmed head already in the list, list extends", three, three.back().hash(), four, true,
       MergeKind::Extends, 1, four},
      {"other root, rest is garbage", three, std::nullopt, other_root, true, MergeKind::OtherRoot, 0, {}},
      {"empty list", three, std::nullopt, {}, true, MergeKind::Invalid, 0, {}},
      {"empty local log", {}, std::nullopt, three, true, MergeKind::OtherRoot, 0, {}},
      {"local root then a bad signature", three, std::nullopt, plus(three, bad), true, MergeKind::Invalid, 0, {}},
      // After the head.
      {"after head: empty list", three, std::nullopt, {}, false, MergeKind::Same, 0, {}},
      {"after head: one valid entry", three, std::nullopt, {next}, false, MergeKind::Extends, 1, plus(three, next)},
      {"after head: confirmed head plays no part", three, three[0].hash(), {next}, false, MergeKind::Extends, 1,
       plus(three, next)},
      {"after head: prev is an older hash", three, std::nullopt, {after_older}, false, MergeKind::Invalid, 0, {}},
      {"after head: second entry refused", three, std::nullopt, {next, bad}, false, MergeKind::Invalid, 0, {}},
  };
}

TEST(AccountLogMerge, Outcomes) {
  for (const MergeCase& c : merge_cases()) {
    SCOPED_TRACE(c.name);
    AccountLog local;
    if (!c.local.empty()) local = testing::replay(c.local);
    const AccountLog before = local;
    const LogMerge result = local.merge(c.confirmed, c.received, c.from_root);
    EXPECT_EQ(result.kind, c.kind);
    EXPECT_EQ(result.count, c.count);
    if (c.kind == MergeKind::Extends || c.kind == MergeKind::Diverges) {
      ASSERT_TRUE(result.log.has_value());
      EXPECT_EQ(result.log->entries(), c.new_log);
      EXPECT_EQ(result.log->members(), testing::replay(c.new_log).members());
    } else {
      EXPECT_FALSE(result.log.has_value());
    }
    EXPECT_EQ(local, before) << "the local log is only read";
  }
}

TEST(AccountLogMerge, SameContentWithAnotherSignatureDiffers) {
  // Ed25519 is deterministic, so a second signature over the same bytes comes
  // from the S + L form that verification refuses; instead change only `at`,
  // which no check looks at, and compare by hash alone.
  const Computers p;
  const std::vector<Entry> three = p.three();
  std::vector<Entry> other = first(three, 2);
  other.push_back(Computers::add(three[1], p.b, p.member_c(), three[2].at + 1));
  const LogMerge result = testing::replay(three).merge(std::nullopt, other, true);
  EXPECT_EQ(result.kind, MergeKind::Diverges);
  EXPECT_EQ(result.count, 1u);
}

}  // namespace
}  // namespace pavrel::account_log_merge_test
