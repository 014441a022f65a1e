#include "pavrel/core/account/flow/join_exchange.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "pavrel/proto/labels.hpp"

namespace pavrel {
namespace {

void ready_sodium() {
  static const int ready = sodium_init();
  if (ready < 0) {
    std::fputs("Pavrel can't reach the system's random source.\n", stderr);
    std::abort();
  }
}

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

bool same_keys(const Member& a, const Member& b) { return a.sign == b.sign && a.noise == b.noise; }

}  // namespace

Key32 join_commitment(const Member& first, const Member& second, const Key32& nonce) {
  ready_sodium();
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  crypto_hash_sha256_update(&state, bytes_of(labels::kJoinCommitment), labels::kJoinCommitment.size());
  crypto_hash_sha256_update(&state, first.sign.data(), first.sign.size());
  crypto_hash_sha256_update(&state, first.noise.data(), first.noise.size());
  crypto_hash_sha256_update(&state, second.sign.data(), second.sign.size());
  crypto_hash_sha256_update(&state, second.noise.data(), second.noise.size());
  crypto_hash_sha256_update(&state, nonce.data(), nonce.size());
  Key32 out{};
  crypto_hash_sha256_final(&state, out.data());
  return out;
}

std::string join_code(const Member& first, const Member& second, const Key32& k1, const Key32& k2) {
  ready_sodium();
  std::array<std::uint8_t, 64> key{};
  std::copy(k1.begin(), k1.end(), key.begin());
  std::copy(k2.begin(), k2.end(), key.begin() + 32);
  // libsodium's HMAC takes keys of any length, as RFC 2104 does.
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, bytes_of(labels::kJoinCode), labels::kJoinCode.size());
  crypto_auth_hmacsha256_update(&state, first.sign.data(), first.sign.size());
  crypto_auth_hmacsha256_update(&state, first.noise.data(), first.noise.size());
  crypto_auth_hmacsha256_update(&state, second.sign.data(), second.sign.size());
  crypto_auth_hmacsha256_update(&state, second.noise.data(), second.noise.size());
  std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> tag{};
  crypto_auth_hmacsha256_final(&state, tag.data());
  sodium_memzero(key.data(), key.size());
  const std::uint32_t n = (std::uint32_t{tag[0]} << 24) | (std::uint32_t{tag[1]} << 16) |
                          (std::uint32_t{tag[2]} << 8) | std::uint32_t{tag[3]};
  std::string code(6, '0');
  std::uint32_t rest = n % 1'000'000;
  for (int i = 5; i >= 0; --i) {
    code[static_cast<std::size_t>(i)] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return code;
}

std::string shown_code(std::string_view code) {
  return std::string(code.substr(0, 3)) + " " + std::string(code.substr(std::min<std::size_t>(3, code.size())));
}

Key32 fresh_nonce() {
  ready_sodium();
  Key32 nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  return nonce;
}

std::vector<std::string> answer_lines(std::span<const Answer> answers) {
  std::vector<std::string> lines;
  lines.reserve(answers.size());
  for (const Answer& answer : answers) {
    if (answer.code) {
      lines.push_back("Check that " + answer.responder.name + " shows " + *answer.code + ".");
    } else {
      lines.push_back(answer.responder.name + " is answering\u2026");
    }
  }
  return lines;
}

std::string join_request_line(std::string_view name, std::string_view code) {
  return std::string(name) + " wants to join your computers. Check that it shows " + std::string(code) + ".";
}

Pin pin_for(const Reply& reply, const Key32& n_n) { return Pin{reply.responder, reply.commitment, n_n}; }

NewcomerReading read_reply(const Pin& pin, const Reply& reply, const Member& me, bool request_open) {
  NewcomerReading reading;
  if (!same_keys(pin.responder, reply.responder) || pin.commitment != reply.commitment) {
    reading.broken = true;
    return reading;
  }
  if (reply.newcomerNonce) {
    if (*reply.newcomerNonce != pin.n_n) {
      reading.broken = true;
      return reading;
    }
  } else {
    reading.send_nonce = request_open;
  }
  if (reply.responderNonce) {
    // Checked against the pinned responder and commitment, never against
    // what this reply claims.
    if (join_commitment(pin.responder, me, *reply.responderNonce) != pin.commitment) {
      reading.broken = true;
      reading.send_nonce = false;
      return reading;
    }
    reading.code = shown_code(join_code(pin.responder, me, *reply.responderNonce, pin.n_n));
  }
  return reading;
}

std::optional<AccountLog> adoptable_log(std::span<const Entry> entries, const Member& me,
                                        std::span<const Key32> confirmed, std::span<const Pin> pins) {
  auto log = AccountLog::from_entries(entries);
  if (!log || !log->is_member(me.noise)) return std::nullopt;
  const auto added = std::find_if(entries.rbegin(), entries.rend(), [&](const Entry& entry) {
    return entry.kind == Kind::add && entry.subjectSign == me.sign && entry.subjectNoise == me.noise &&
           std::find(confirmed.begin(), confirmed.end(), entry.signer) != confirmed.end();
  });
  if (added == entries.rend()) return std::nullopt;
  const auto pin =
      std::find_if(pins.begin(), pins.end(), [&](const Pin& p) { return p.responder.sign == added->signer; });
  if (pin == pins.end()) return std::nullopt;
  const auto& members = log->member_list();
  if (std::none_of(members.begin(), members.end(), [&](const Member& m) { return same_keys(m, pin->responder); })) {
    return std::nullopt;
  }
  return std::move(*log);
}

MemberMove answer_move(const Answering& answering, const JoinView& view, const Member& me) {
  MemberMove move;
  if (!same_keys(answering.newcomer, view.newcomer)) {
    move.kind = MemberMove::Kind::refuse;
    return move;
  }
  move.commitment = join_commitment(me, answering.newcomer, answering.n_a);
  const auto mine = std::find_if(view.replies.begin(), view.replies.end(),
                                 [&](const Reply& reply) { return reply.responder.sign == me.sign; });
  if (mine == view.replies.end()) {
    move.kind = MemberMove::Kind::commit;
    return move;
  }
  if (mine->commitment != move.commitment || !mine->newcomerNonce) {
    move.kind = MemberMove::Kind::wait;
    return move;
  }
  const Key32& n = *mine->newcomerNonce;
  if (answering.n_n && *answering.n_n != n) return MemberMove{MemberMove::Kind::refuse, {}, false, {}, {}};
  move.kind = MemberMove::Kind::reveal;
  if (!answering.n_n) move.record_n_n = n;
  move.send_reveal = !mine->responderNonce;
  move.code = shown_code(join_code(me, answering.newcomer, answering.n_a, n));
  return move;
}

}  // namespace pavrel
