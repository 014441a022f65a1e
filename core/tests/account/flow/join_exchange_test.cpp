// The join exchange's derivations against values computed outside the
// program, and every check each side makes on what the service reports:
// a service that changes a commitment, a nonce or the newcomer's keys is
// caught, and only a confirmed, pinned responder on the log lets a newcomer
// take the log over.

#include "pavrel/core/account/flow/join_exchange.hpp"
#include "pavrel/testing/identity.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pavrel::join_exchange_test {
namespace {

Key32 key_from(std::uint8_t first) {
  Key32 key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(first + i);
  return key;
}

Key32 filled(std::uint8_t value) {
  Key32 key{};
  key.fill(value);
  return key;
}

Key32 number_key(std::uint32_t n) {
  Key32 key{};
  for (std::size_t i = 0; i < 4; ++i) key[31 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return key;
}

std::string hex(const Key32& key) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : key) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// Keys 0..31 and 32..63 for the member, 64..95 and 96..127 for the newcomer.
const Member kMember{key_from(0), key_from(32), "alpha", "windows"};
const Member kNewcomer{key_from(64), key_from(96), "bravo", "windows"};

// Computed with Python's hashlib and hmac over the same labels:
//   sha256(b"pavrel joincommit v1" + A_sign + A_noise + B_sign + B_noise + nonce)
//   hmac(k1 + k2, b"pavrel joincode v1" + A_sign + A_noise + B_sign + B_noise,
//        sha256), first four bytes big-endian % 1000000, six digits.
TEST(JoinExchange, DerivationsMatchValuesComputedElsewhere) {
  EXPECT_EQ(hex(join_commitment(kMember, kNewcomer, filled(0xaa))),
            "7744017b394f811addb72fecc7aac6ae96e380a3981f9e0321c0dd8bdbb95103");
  EXPECT_EQ(hex(join_commitment(kNewcomer, kMember, filled(0xaa))),
            "eb4a1bb0bd7dee5be15b3ee133023e90dd3e690cb5a2c51b3ca9de7503606610")
      << "the order of the computers must matter";

  struct Case {
    const char* what;
    const Member& first;
    const Member& second;
    Key32 k1;
    Key32 k2;
    std::string code;
  };
  const std::vector<Case> cases = {
      {"member first", kMember, kNewcomer, filled(0xaa), filled(0x55), "678851"},
      {"nonces swapped", kMember, kNewcomer, filled(0x55), filled(0xaa), "617252"},
      {"computers swapped", kNewcomer, kMember, filled(0xaa), filled(0x55), "399481"},
      {"a code with leading zeros", kMember, kNewcomer, number_key(346), filled(0x55), "000290"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_code(c.first, c.second, c.k1, c.k2), c.code) << c.what;
  }
  // Names and platforms are not part of either derivation.
  Member renamed = kNewcomer;
  renamed.name = "charlie";
  EXPECT_EQ(join_code(kMember, renamed, filled(0xaa), filled(0x55)), "678851");
  EXPECT_EQ(join_commitment(kMember, renamed, filled(0xaa)), join_commitment(kMember, kNewcomer, filled(0xaa)));
}

TEST(JoinExchange, TextsForTheUser) {
  EXPECT_EQ(shown_code("000042"), "000 042");
  EXPECT_EQ(shown_code("678851"), "678 851");
  const std::vector<Answer> answers = {{kMember, std::nullopt}, {kNewcomer, "000 042"}};
  EXPECT_EQ(answer_lines(answers),
            (std::vector<std::string>{"alpha is answering\u2026", "Check that bravo shows 000 042."}));
  EXPECT_EQ(join_request_line("bravo", "123 456"), "bravo wants to join your computers. Check that it shows 123 456.");
  EXPECT_NE(fresh_nonce(), fresh_nonce());
}

TEST(JoinExchange, TheNewcomerReadsEachReplyAgainstItsPin) {
  const Key32 n_a = filled(0x11);
  const Key32 n_n = filled(0x22);
  const Key32 commitment = join_commitment(kMember, kNewcomer, n_a);
  const Pin pin{kMember, commitment, n_n};
  const std::string code = shown_code(join_code(kMember, kNewcomer, n_a, n_n));

  Member other_keys = kMember;
  other_keys.noise[0] ^= 1;
  Member renamed = kMember;
  renamed.name = "renamed";
  Key32 changed = commitment;
  changed[5] ^= 1;
  Key32 missed = n_a;
  missed[0] ^= 1;

  struct Case {
    const char* what;
    Reply reply;
    bool open;
    NewcomerReading reading;
  };
  const std::vector<Case> cases = {
      {"committed only: the nonce goes", {kMember, commitment, std::nullopt, std::nullopt}, true, {false, true, {}}},
      {"committed only, request joined: nothing is sent",
       {kMember, commitment, std::nullopt, std::nullopt},
       false,
       {false, false, {}}},
      {"our nonce arrived", {kMember, commitment, n_n, std::nullopt}, true, {false, false, {}}},
      {"revealed: the code", {kMember, commitment, n_n, n_a}, true, {false, false, code}},
      {"revealed on a joined request", {kMember, commitment, n_n, n_a}, false, {false, false, code}},
      {"a new name only: still the pinned member", {renamed, commitment, n_n, n_a}, true, {false, false, code}},
      {"another Noise key than pinned", {other_keys, commitment, n_n, n_a}, true, {true, false, {}}},
      {"the commitment changed", {kMember, changed, std::nullopt, std::nullopt}, true, {true, false, {}}},
      {"another newcomer nonce", {kMember, commitment, filled(0x23), std::nullopt}, true, {true, false, {}}},
      {"a revealed nonce missing the commitment", {kMember, commitment, n_n, missed}, true, {true, false, {}}},
      {"revealed before our nonce shows: checked all the same", {kMember, commitment, std::nullopt, missed}, true,
       {true, false, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_reply(pin, c.reply, kNewcomer, c.open), c.reading) << c.what;
  }
  EXPECT_EQ(pin_for(Reply{kMember, commitment, std::nullopt, std::nullopt}, n_n), pin);
}

TEST(JoinExchange, OnlyAConfirmedPinnedResponderOnTheLogLetsTheNewcomerIn) {
  const DeviceIdentity a = testing::identity(1);
  const DeviceIdentity c = testing::identity(3);
  const DeviceIdentity b = testing::identity(2);
  const Member ma = Member::from_identity(a, "alpha", "windows");
  const Member mc = Member::from_identity(c, "charlie", "windows");
  const Member me = Member::from_identity(b, "bravo", "windows");
  AccountLog log = AccountLog::new_root("acct", a, "alpha", "windows", 10);
  ASSERT_TRUE(log.apply(log.sign_add(a, mc, 11)));
  AccountLog added_by_a = log;
  ASSERT_TRUE(added_by_a.apply(added_by_a.sign_add(a, me, 12)));
  AccountLog added_by_c = log;
  ASSERT_TRUE(added_by_c.apply(added_by_c.sign_add(c, me, 12)));
  AccountLog removed_after = added_by_a;
  ASSERT_TRUE(removed_after.apply(removed_after.sign_remove(a, me.sign, 13)));
  AccountLog a_removed = added_by_a;
  ASSERT_TRUE(a_removed.apply(a_removed.sign_remove(c, ma.sign, 13)));
  std::vector<Entry> broken = added_by_a.entries();
  broken[1].signature[0] ^= 1;

  const Pin pin_a{ma, {}, {}};
  const Pin pin_c{mc, {}, {}};
  Member a_other_noise = ma;
  a_other_noise.noise[0] ^= 1;
  const Pin pin_a_other{a_other_noise, {}, {}};

  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::vector<Key32> confirmed;
    std::vector<Pin> pins;
    bool adopted;
  };
  const std::vector<Case> cases = {
      {"added by the confirmed responder", added_by_a.entries(), {ma.sign}, {pin_a, pin_c}, true},
      {"added by an unconfirmed responder", added_by_c.entries(), {ma.sign}, {pin_a, pin_c}, false},
      {"nothing confirmed", added_by_a.entries(), {}, {pin_a}, false},
      {"not added yet", log.entries(), {ma.sign}, {pin_a}, false},
      {"added and removed again", removed_after.entries(), {ma.sign}, {pin_a}, false},
      {"the signer is not on the log any more", a_removed.entries(), {ma.sign}, {pin_a}, false},
      {"no pin for the signer", added_by_a.entries(), {ma.sign}, {pin_c}, false},
      {"the pinned keys differ from the log's member", added_by_a.entries(), {ma.sign}, {pin_a_other}, false},
      {"entries that do not replay", broken, {ma.sign}, {pin_a}, false},
  };
  for (const auto& c : cases) {
    const auto got = adoptable_log(c.entries, me, c.confirmed, c.pins);
    EXPECT_EQ(got.has_value(), c.adopted) << c.what;
    if (got) {
      EXPECT_EQ(got->entries(), c.entries) << c.what;
    }
  }
}

TEST(JoinExchange, TheMemberAnswersEachRoundAsItsRecordAndReplyAllow) {
  const Key32 n_a = filled(0x31);
  const Key32 n = filled(0x42);
  const Key32 commitment = join_commitment(kMember, kNewcomer, n_a);
  const std::string code = shown_code(join_code(kMember, kNewcomer, n_a, n));
  const Answering fresh{n_a, false, kNewcomer, std::nullopt};
  const Answering known{n_a, false, kNewcomer, n};
  Member other_newcomer = kNewcomer;
  other_newcomer.sign[3] ^= 1;
  Member renamed = kNewcomer;
  renamed.name = "renamed";
  const Reply someone_else{kNewcomer, filled(9), std::nullopt, std::nullopt};

  auto view = [](const Member& newcomer, std::vector<Reply> replies) {
    return JoinView{"j1", newcomer, 0, JoinState::open, std::move(replies)};
  };
  using K = MemberMove::Kind;
  struct Case {
    const char* what;
    Answering answering;
    JoinView view;
    MemberMove move;
  };
  const std::vector<Case> cases = {
      {"first seen: commit", fresh, view(kNewcomer, {}), {K::commit, commitment, false, {}, {}}},
      {"another's reply only: commit", fresh, view(kNewcomer, {someone_else}), {K::commit, commitment, false, {}, {}}},
      {"committed, no nonce yet", fresh, view(kNewcomer, {{kMember, commitment, std::nullopt, std::nullopt}}),
       {K::wait, commitment, false, {}, {}}},
      {"a reply with an older commitment", fresh, view(kNewcomer, {{kMember, filled(7), n, std::nullopt}}),
       {K::wait, commitment, false, {}, {}}},
      {"the nonce arrived: record, reveal, code", fresh, view(kNewcomer, {{kMember, commitment, n, std::nullopt}}),
       {K::reveal, commitment, true, n, code}},
      {"recorded already: reveal again", known, view(kNewcomer, {{kMember, commitment, n, std::nullopt}}),
       {K::reveal, commitment, true, {}, code}},
      {"revealed already: the code only", known, view(kNewcomer, {{kMember, commitment, n, n_a}}),
       {K::reveal, commitment, false, {}, code}},
      {"another nonce than recorded", known, view(kNewcomer, {{kMember, commitment, filled(0x43), std::nullopt}}),
       {K::refuse, {}, false, {}, {}}},
      {"the newcomer's keys changed", fresh, view(other_newcomer, {}), {K::refuse, {}, false, {}, {}}},
      {"the newcomer's name changed only", fresh, view(renamed, {}), {K::commit, commitment, false, {}, {}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_move(c.answering, c.view, kMember), c.move) << c.what;
  }
}

}  // namespace
}  // namespace pavrel::join_exchange_test
