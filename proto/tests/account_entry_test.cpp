#include "pavrel/proto/account_entry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "pavrel/proto/big_endian.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/proto/labels.hpp"
#include "pavrel/testing/hex.hpp"
#include "pavrel/testing/log_fixture.hpp"

namespace pavrel::account_entry_test {
namespace {

using testing::Computers;
using testing::hex;

TEST(Entry, SignedBytesHaveTheFixedLayout) {
  const Computers pcs;
  Entry entry = pcs.root(0x0102030405060708);
  entry.kind = Kind::add;
  entry.prev.fill(0xaa);
  const std::vector<std::uint8_t> bytes = entry.signed_bytes();
  ASSERT_EQ(bytes.size(), 161u + entry.account.size() + entry.name.size() + entry.platform.size());

  std::size_t at = 0;
  auto take = [&](std::size_t n) {
    std::vector<std::uint8_t> part(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                   bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return part;
  };
  auto text = [&] {
    const std::uint16_t length = be::get16(&bytes[at]);
    at += 2;
    auto part = take(length);
    return std::string(part.begin(), part.end());
  };
  const auto label = take(labels::kEntrySigning.size());
  EXPECT_EQ(std::string(label.begin(), label.end()), labels::kEntrySigning);
  EXPECT_EQ(take(1)[0], 1) << "kind code of add";
  EXPECT_EQ(hex(take(32)), hex(entry.prev));
  EXPECT_EQ(text(), "acct-7f3a");
  EXPECT_EQ(hex(take(32)), hex(entry.subjectSign));
  EXPECT_EQ(hex(take(32)), hex(entry.subjectNoise));
  EXPECT_EQ(text(), "alpha");
  EXPECT_EQ(text(), "windows");
  EXPECT_EQ(be::get64(take(8).data()), 0x0102030405060708u);
  EXPECT_EQ(hex(take(32)), hex(entry.signer));
  EXPECT_EQ(at, bytes.size());
}

TEST(Entry, EmptyTextsGive161BytesAndLongTextsAreCut) {
  Entry entry;
  entry.kind = Kind::remove;
  EXPECT_EQ(entry.signed_bytes().size(), 161u);
  entry.name = std::string(70000, 'n');
  const auto bytes = entry.signed_bytes();
  ASSERT_EQ(bytes.size(), 161u + 65535u);
  // The name's length prefix follows label, kind, prev, account (empty) and
  // the two subject keys.
  EXPECT_EQ(be::get16(&bytes[18 + 1 + 32 + 2 + 64]), 65535);
}

TEST(Entry, HashCoversTheSignatureButSignedBytesDoNot) {
  const Computers pcs;
  const Entry entry = pcs.root();
  Entry other = entry;
  other.signature[5] ^= 1;
  EXPECT_EQ(other.signed_bytes(), entry.signed_bytes());
  EXPECT_NE(other.hash(), entry.hash());
}

TEST(Entry, KnownRootEntryHash) {
  // Signed and hashed outside this code base from the same fields: pins the
  // signed bytes, the label and the hash for every computer.
  const Computers pcs;
  const Entry root = pcs.root();
  EXPECT_EQ(root.signed_bytes().size(), 182u);
  EXPECT_EQ(hex(root.hash()), "5f785f9d41a43bf74942f12271ba29f34e4314530787c80310404eb3583b8758");
}

TEST(Entry, SignCopiesTheSubjectAndSigner) {
  const Computers pcs;
  const Member subject = pcs.member_b();
  Hash32 prev{};
  prev.fill(3);
  const Entry entry = Entry::sign(Kind::add, prev, "acct", subject, 42, pcs.a);
  EXPECT_EQ(entry.kind, Kind::add);
  EXPECT_EQ(entry.prev, prev);
  EXPECT_EQ(entry.account, "acct");
  EXPECT_EQ(Member::from_entry(entry), subject);
  EXPECT_EQ(entry.at, 42u);
  EXPECT_EQ(entry.signer, pcs.a.sign_key());
  EXPECT_TRUE(verify_signature(pcs.a.sign_key(), entry.signed_bytes(), entry.signature));
  EXPECT_EQ(subject.sign, pcs.b.sign_key());
  EXPECT_EQ(subject.noise, pcs.b.noise_public_key());
}

Signature64 plus_group_order(Signature64 signature) {
  // S is little-endian in the last 32 bytes; L = 2^252 + 27742317777372353535851937790883648493.
  static constexpr std::uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                              0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                              0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = signature[32 + i] + kOrder[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

TEST(VerifySignature, RefusesForgedAndOutsideKeys) {
  const Computers pcs;
  const Entry entry = pcs.root();
  const auto message = entry.signed_bytes();
  ASSERT_TRUE(verify_signature(entry.signer, message, entry.signature));

  Key32 identity_point{};  // the neutral element: small order
  identity_point[0] = 1;
  Key32 zero_point{};  // y = 0: a point of order 4
  Key32 non_canonical{};  // y = p, which is not below the field prime
  non_canonical.fill(0xff);
  non_canonical[0] = 0xed;
  non_canonical[31] = 0x7f;

  struct Case {
    const char* name;
    Key32 key;
    Signature64 signature;
  };
  const Case cases[] = {
      {"another computer's key", pcs.b.sign_key(), entry.signature},
      {"S increased by the group order", entry.signer, plus_group_order(entry.signature)},
      {"small-order key (neutral element)", identity_point, entry.signature},
      {"small-order key (order 4)", zero_point, entry.signature},
      {"non-canonical key", non_canonical, entry.signature},
      {"all-zero signature", entry.signer, Signature64{}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(verify_signature(c.key, message, c.signature)) << c.name;
  }
  std::vector<std::uint8_t> changed = message;
  changed.back() ^= 1;
  EXPECT_FALSE(verify_signature(entry.signer, changed, entry.signature)) << "changed message";
}

TEST(AccountTag, IsSixteenLowercaseHexDigits) {
  // Computed outside this code base from the label and "acct-7f3a".
  EXPECT_EQ(account_tag("acct-7f3a"), "912ff963cbf7add4");
  std::set<std::string> tags;
  const std::string accounts[] = {"", "a", "A", "acct-7f3a", std::string(300, 'x')};
  for (const std::string& account : accounts) {
    const std::string tag = account_tag(account);
    EXPECT_EQ(tag.size(), 16u);
    EXPECT_TRUE(std::all_of(tag.begin(), tag.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); }));
    tags.insert(tag);
  }
  EXPECT_EQ(tags.size(), 5u);
}

TEST(KeyText, IsUrlSafeBase64WithoutPadding) {
  Key32 key{};
  EXPECT_EQ(key_text(key), std::string(43, 'A'));
  key.fill(0xff);
  EXPECT_EQ(key_text(key), std::string(42, '_') + "8");
  key.fill(0xfb);  // 111110 11 ...: uses "-" as well
  const std::string text = key_text(key);
  EXPECT_EQ(text.size(), 43u);
  EXPECT_EQ(text.substr(0, 4), "-_v7");
}

}  // namespace
}  // namespace pavrel::account_entry_test
