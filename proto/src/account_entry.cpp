#include "pavrel/proto/account_entry.hpp"

#include <sodium.h>

#include <algorithm>

#include "pavrel/proto/big_endian.hpp"
#include "pavrel/proto/device_identity.hpp"
#include "pavrel/proto/labels.hpp"

namespace pavrel {
namespace {

void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
  // A longer text is cut; the log refuses such an entry before it counts.
  const std::size_t length = std::min(text.size(), kMaxEntryText);
  std::uint8_t prefix[2];
  be::put16(prefix, static_cast<std::uint16_t>(length));
  put_bytes(out, prefix);
  put_bytes(out, {reinterpret_cast<const std::uint8_t*>(text.data()), length});
}

std::size_t cut(std::size_t length) { return std::min(length, kMaxEntryText); }

}  // namespace

Member Member::from_identity(const DeviceIdentity& identity, std::string name, std::string platform) {
  return Member{identity.sign_key(), identity.noise_public_key(), std::move(name), std::move(platform)};
}

Member Member::from_entry(const Entry& entry) {
  return Member{entry.subjectSign, entry.subjectNoise, entry.name, entry.platform};
}

std::vector<std::uint8_t> Entry::signed_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(161 + cut(account.size()) + cut(name.size()) + cut(platform.size()));
  const std::string_view label = labels::kEntrySigning;
  put_bytes(out, {reinterpret_cast<const std::uint8_t*>(label.data()), label.size()});
  out.push_back(static_cast<std::uint8_t>(kind));
  put_bytes(out, prev);
  put_text(out, account);
  put_bytes(out, subjectSign);
  put_bytes(out, subjectNoise);
  put_text(out, name);
  put_text(out, platform);
  std::uint8_t when[8];
  be::put64(when, at);
  put_bytes(out, when);
  put_bytes(out, signer);
  return out;
}

Hash32 Entry::hash() const {
  const std::vector<std::uint8_t> bytes = signed_bytes();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, bytes.data(), bytes.size());
  crypto_hash_sha256_update(&state, signature.data(), signature.size());
  Hash32 digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return digest;
}

Entry Entry::sign(Kind kind, const Hash32& prev, std::string account, const Member& subject, std::uint64_t at,
                  const DeviceIdentity& signer) {
  Entry entry;
  entry.kind = kind;
  entry.prev = prev;
  entry.account = std::move(account);
  entry.subjectSign = subject.sign;
  entry.subjectNoise = subject.noise;
  entry.name = subject.name;
  entry.platform = subject.platform;
  entry.at = at;
  entry.signer = signer.sign_key();
  entry.signature = signer.sign(entry.signed_bytes());
  return entry;
}

bool verify_signature(const Key32& key, std::span<const std::uint8_t> message, const Signature64& signature) {
  // libsodium refuses small-order and non-canonical keys, a small-order R and
  // an S at or above the group order; a key from outside gets no leeway.
  return crypto_sign_ed25519_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

std::string account_tag(std::string_view account) {
  const std::string_view label = labels::kAccountTag;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()), label.size());
  crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(account.data()), account.size());
  std::uint8_t digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // The first 8 bytes, as 16 lowercase hexadecimal digits.
  char tag[17];
  sodium_bin2hex(tag, sizeof tag, digest, 8);
  return tag;
}

std::string key_text(const Key32& key) {
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  char buffer[sodium_base64_ENCODED_LEN(32, variant)];
  sodium_bin2base64(buffer, sizeof buffer, key.data(), key.size(), variant);
  return std::string(buffer);
}

}  // namespace pavrel
