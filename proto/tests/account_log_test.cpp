#include "pavrel/proto/account_log.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "pavrel/testing/log_fixture.hpp"

namespace pavrel::account_log_test {
namespace {

using testing::Computers;
using testing::log_error_name;
using testing::resigned;

// One case per way a log can be broken, each with the refusal it must give,
// in the manner of published sigchain vectors: the chain, then the verdict.
struct BrokenLog {
  const char* name;
  std::function<std::vector<Entry>(const Computers&)> build;
  std::optional<LogError> refusal;  // none: the log must replay
};

std::vector<Entry> with(std::vector<Entry> list, Entry next) {
  list.push_back(std::move(next));
  return list;
}

const BrokenLog kBrokenLogs[] = {
    {"empty list", [](const Computers&) { return std::vector<Entry>{}; }, LogError::BadRoot},
    {"single valid root", [](const Computers& p) { return std::vector<Entry>{p.root()}; }, std::nullopt},
    {"root signed by a key other than its subject's",
     [](const Computers& p) { return std::vector<Entry>{resigned(p.root(), p.b)}; }, LogError::BadRoot},
    {"root with a non-zero prev",
     [](const Computers& p) {
       Entry root = p.root();
       root.prev[31] = 1;
       return std::vector<Entry>{resigned(root, p.a)};
     },
     LogError::BadRoot},
    {"root with a bad signature",
     [](const Computers& p) {
       Entry root = p.root();
       root.signature[0] ^= 1;
       return std::vector<Entry>{root};
     },
     LogError::BadSignature},
    {"root for a web browser",
     [](const Computers& p) {
       return std::vector<Entry>{Entry::sign(Kind::root, Hash32{}, testing::kAccount, p.member_w(), 1, p.w)};
     },
     LogError::WebNotAllowed},
    {"first entry is an add",
     [](const Computers& p) {
       return std::vector<Entry>{Entry::sign(Kind::add, Hash32{}, testing::kAccount, p.member_a(), 1, p.a)};
     },
     LogError::BadRoot},
    {"second root, perfectly signed",
     [](const Computers& p) {
       const Entry root = p.root();
       return with({root}, Entry::sign(Kind::root, root.hash(), root.account, p.member_a(), 2, p.a));
     },
     LogError::BadRoot},
    {"three valid entries", [](const Computers& p) { return p.three(); }, std::nullopt},
    {"prev names an older entry",
     [](const Computers& p) {
       auto list = p.three();
       return with(list, Computers::add(list[1], p.a, p.member_w()));
     },
     LogError::NotAfterHead},
    {"prev names no entry",
     [](const Computers& p) {
       Entry add = Computers::add(p.root(), p.a, p.member_b());
       add.prev.fill(9);
       return std::vector<Entry>{p.root(), resigned(add, p.a)};
     },
     LogError::NotAfterHead},
    {"account differs only in letter case",
     [](const Computers& p) {
       Entry add = Computers::add(p.root(), p.a, p.member_b());
       add.account = "ACCT-7F3A";
       return std::vector<Entry>{p.root(), resigned(add, p.a)};
     },
     LogError::OtherAccount},
    {"account one byte longer",
     [](const Computers& p) {
       Entry add = Computers::add(p.root(), p.a, p.member_b());
       add.account.push_back('\0');
       return std::vector<Entry>{p.root(), resigned(add, p.a)};
     },
     LogError::OtherAccount},
    {"add with a bad signature",
     [](const Computers& p) {
       Entry add = Computers::add(p.root(), p.a, p.member_b());
       add.at += 1;  // signed over another time
       return std::vector<Entry>{p.root(), add};
     },
     LogError::BadSignature},
    {"signature by the member, signer field names another member",
     [](const Computers& p) {
       auto list = p.three();
       Entry add = Computers::add(list.back(), p.b, p.member_w());
       add.signer = p.a.sign_key();
       return with(list, add);
     },
     LogError::BadSignature},
    {"add signed by a stranger",
     [](const Computers& p) { return std::vector<Entry>{p.root(), Computers::add(p.root(), p.b, p.member_b())}; },
     LogError::NotMember},
    {"add signed by a removed computer",
     [](const Computers& p) {
       auto list = p.three();
       list.push_back(Computers::remove(list.back(), p.a, p.b.sign_key()));
       return with(list, Computers::add(list.back(), p.b, p.member_w()));
     },
     LogError::NotMember},
    {"remove of a computer that is not a member",
     [](const Computers& p) {
       return std::vector<Entry>{p.root(), Computers::remove(p.root(), p.a, p.c.sign_key())};
     },
     LogError::NotMember},
    {"the last member removed itself, then anything",
     [](const Computers& p) {
       std::vector<Entry> list{p.root()};
       list.push_back(Computers::remove(list.back(), p.a, p.a.sign_key()));
       return with(list, Computers::add(list.back(), p.a, p.member_b()));
     },
     LogError::NotMember},
    {"add of a member's sign key",
     [](const Computers& p) {
       auto list = p.three();
       Member again = p.member_b();
       again.noise.fill(5);
       return with(list, Computers::add(list.back(), p.a, again));
     },
     LogError::AlreadyMember},
    {"add of a member's Noise key under a new sign key",
     [](const Computers& p) {
       auto list = p.three();
       Member twin = p.member_w();
       twin.platform = "windows";
       twin.noise = p.c.noise_public_key();
       return with(list, Computers::add(list.back(), p.a, twin));
     },
     LogError::AlreadyMember},
    {"remove with a name, refused before its signature is looked at",
     [](const Computers& p) {
       auto list = p.three();
       Entry remove = Computers::remove(list.back(), p.a, p.b.sign_key());
       remove.name = "bravo";
       remove.signature.fill(0);
       return with(list, remove);
     },
     LogError::Malformed},
    {"remove with a Noise key",
     [](const Computers& p) {
       auto list = p.three();
       Entry remove = Computers::remove(list.back(), p.a, p.b.sign_key());
       remove.subjectNoise = p.b.noise_public_key();
       return with(list, resigned(remove, p.a));
     },
     LogError::Malformed},
    {"remove with a platform",
     [](const Computers& p) {
       auto list = p.three();
       Entry remove = Computers::remove(list.back(), p.a, p.b.sign_key());
       remove.platform = "windows";
       return with(list, resigned(remove, p.a));
     },
     LogError::Malformed},
    {"name of exactly 65,535 bytes",
     [](const Computers& p) {
       Member long_name = p.member_b();
       long_name.name.assign(65535, 'n');
       return std::vector<Entry>{p.root(), Computers::add(p.root(), p.a, long_name)};
     },
     std::nullopt},
    {"name of 65,536 bytes",
     [](const Computers& p) {
       Member long_name = p.member_b();
       long_name.name.assign(65536, 'n');
       return std::vector<Entry>{p.root(), Computers::add(p.root(), p.a, long_name)};
     },
     LogError::Malformed},
    {"account of 65,536 bytes in a root",
     [](const Computers& p) {
       return std::vector<Entry>{
           Entry::sign(Kind::root, Hash32{}, std::string(65536, 'a'), p.member_a(), 1, p.a)};
     },
     LogError::Malformed},
    {"web member adds a computer",
     [](const Computers& p) {
       std::vector<Entry> list{p.root()};
       list.push_back(Computers::add(list.back(), p.a, p.member_w()));
       return with(list, Computers::add(list.back(), p.w, p.member_b()));
     },
     LogError::WebNotAllowed},
    {"web member removes another computer",
     [](const Computers& p) {
       std::vector<Entry> list{p.root()};
       list.push_back(Computers::add(list.back(), p.a, p.member_w()));
       return with(list, Computers::remove(list.back(), p.w, p.a.sign_key()));
     },
     LogError::WebNotAllowed},
    {"web member removes itself",
     [](const Computers& p) {
       std::vector<Entry> list{p.root()};
       list.push_back(Computers::add(list.back(), p.a, p.member_w()));
       return with(list, Computers::remove(list.back(), p.w, p.w.sign_key()));
     },
     std::nullopt},
    {"member removes the root's subject, then adds",
     [](const Computers& p) {
       auto list = p.three();
       list.push_back(Computers::remove(list.back(), p.c, p.a.sign_key()));
       return with(list, Computers::add(list.back(), p.b, p.member_w()));
     },
     std::nullopt},
};

TEST(AccountLog, BrokenLogsGiveTheirRefusal) {
  const Computers pcs;
  for (const BrokenLog& c : kBrokenLogs) {
    SCOPED_TRACE(c.name);
    const std::vector<Entry> list = c.build(pcs);
    const auto log = AccountLog::from_entries(list);
    if (c.refusal) {
      ASSERT_FALSE(log.has_value()) << "replayed";
      EXPECT_EQ(log_error_name(log.error()), log_error_name(*c.refusal));
    } else {
      ASSERT_TRUE(log.has_value()) << log_error_name(log.error());
      EXPECT_EQ(log->entries(), list);
      EXPECT_EQ(log->head(), list.back().hash());
    }
  }
}

TEST(AccountLog, RefusedEntryLeavesTheLogAsItWas) {
  const Computers pcs;
  AccountLog log = testing::replay(pcs.three());
  const AccountLog before = log;
  Entry stranger = Computers::add(log.entries().back(), pcs.w, pcs.member_w());
  ASSERT_EQ(log.apply(stranger).error(), LogError::NotMember);
  EXPECT_EQ(log, before);
  EXPECT_EQ(log.members(), before.members());
  EXPECT_EQ(log.head(), before.head());
}

TEST(AccountLog, MembersFollowAddsAndRemovesInOrder) {
  const Computers pcs;
  AccountLog log = testing::replay(pcs.three());
  EXPECT_EQ(log.members(), (std::vector<Member>{pcs.member_a(), pcs.member_b(), pcs.member_c()}));
  ASSERT_TRUE(log.apply(log.sign_remove(pcs.c, pcs.b.sign_key(), 5)));
  EXPECT_EQ(log.members(), (std::vector<Member>{pcs.member_a(), pcs.member_c()}));
  EXPECT_FALSE(log.is_member(pcs.b.noise_public_key()));
  EXPECT_TRUE(log.is_member(pcs.c.noise_public_key()));
  // The removed computer stays in the history and may be added again.
  ASSERT_TRUE(log.apply(log.sign_add(pcs.a, pcs.member_b(), 6)));
  EXPECT_EQ(log.members(), (std::vector<Member>{pcs.member_a(), pcs.member_c(), pcs.member_b()}));
  EXPECT_EQ(log.entries().size(), 5u);
}

TEST(AccountLog, NewRootAndSignedEntries) {
  const Computers pcs;
  const AccountLog log = AccountLog::new_root("acct-1", pcs.a, "alpha", "windows", 77);
  ASSERT_EQ(log.entries().size(), 1u);
  EXPECT_EQ(log.members(), (std::vector<Member>{pcs.member_a()}));
  EXPECT_EQ(AccountLog::from_entries(log.entries()).value(), log) << "a new root replays";
  EXPECT_EQ(log.head(), log.entries().front().hash());

  const Entry add = log.sign_add(pcs.a, pcs.member_b(), 78);
  EXPECT_EQ(add.kind, Kind::add);
  EXPECT_EQ(add.prev, log.head());
  EXPECT_EQ(add.account, "acct-1");
  EXPECT_EQ(log.entries().size(), 1u) << "signing does not apply";

  const Entry remove = log.sign_remove(pcs.a, pcs.a.sign_key(), 79);
  EXPECT_EQ(remove.kind, Kind::remove);
  EXPECT_EQ(remove.subjectNoise, Key32{});
  EXPECT_TRUE(remove.name.empty() && remove.platform.empty());
  AccountLog copy = log;
  EXPECT_TRUE(copy.apply(remove));
}

TEST(AccountLog, EmptyLogHasAZeroHeadAndNoMembers) {
  const AccountLog log;
  EXPECT_EQ(log.head(), Hash32{});
  EXPECT_TRUE(log.members().empty());
  EXPECT_FALSE(log.is_member(Key32{}));
}

TEST(AccountLog, RemoveMemberDropsEveryMatch) {
  const Computers pcs;
  std::vector<Member> members{pcs.member_a(), pcs.member_b(), pcs.member_a(), pcs.member_c()};
  remove_member(members, pcs.a.sign_key());
  EXPECT_EQ(members, (std::vector<Member>{pcs.member_b(), pcs.member_c()}));
}

TEST(AccountLog, AbsorbTakesOnlyWholeContinuations) {
  const Computers pcs;
  std::vector<Entry> longer = pcs.three();
  longer.push_back(Computers::add(longer.back(), pcs.c, pcs.member_w()));
  Entry bad_last = Computers::remove(longer.back(), pcs.c, pcs.b.sign_key());
  bad_last.signature[9] ^= 1;
  std::vector<Entry> other_history{Entry::sign(Kind::root, Hash32{}, "other", pcs.member_a(), 1, pcs.a)};
  other_history.push_back(Computers::add(other_history.back(), pcs.a, pcs.member_b()));

  struct Case {
    const char* name;
    std::vector<Entry> local;
    std::vector<Entry> received;
    std::size_t added;
  };
  const std::vector<Entry> two(longer.begin(), longer.begin() + 2);
  const Case cases[] = {
      {"head in the middle", two, longer, 2},
      {"head in the middle, bad last entry", two, with(longer, bad_last), 0},
      {"head is the list's last entry", longer, longer, 0},
      {"an older version that ends before the head", longer, two, 0},
      {"another history", two, other_history, 0},
      {"empty list", two, {}, 0},
      {"only the entries after the head", two, {longer.begin() + 2, longer.end()}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccountLog log = testing::replay(c.local);
    const AccountLog before = log;
    EXPECT_EQ(log.absorb(c.received), c.added);
    if (c.added == 0) {
      EXPECT_EQ(log, before);
    } else {
      EXPECT_EQ(log.entries(), std::vector<Entry>(c.received.begin(), c.received.end()));
      EXPECT_TRUE(log.is_member(pcs.w.noise_public_key()));
    }
  }
  AccountLog empty;
  EXPECT_EQ(empty.absorb(longer), 0u) << "an empty log has no head to match";
}

}  // namespace
}  // namespace pavrel::account_log_test
