// The join rounds on replies made of arbitrary bytes: the newcomer's rounds
// and "confirm" while its request waits, or the member's updates rounds,
// "allow" and "refuse" on the account, against an in-memory service that
// answers each call with the next reply cut from the input and read by the
// record readers. A third mode builds each round's reply from the input's
// choices instead (two real responders, right or wrong commitments and
// nonces, logs validly signed by either), so that the newcomer's checks and
// its adoption are reached. Nothing may crash; the stage moves only along the flow's
// tables; a pin, once made, is never replaced; and a log is adopted only
// when it holds an add entry for this computer signed by a confirmed
// responder whose pinned keys are a member of that log.

#include <algorithm>
#include <array>
#include <optional>
#include <vector>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_input.hpp"
#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/account/flow/join_exchange.hpp"
#include "pavrel/testing/memory_account_service.hpp"
#include "pavrel/testing/service_records_writer.hpp"
#include "pavrel/testing/identity.hpp"

namespace {

using namespace pavrel;

using pavrel::fuzz::Input;

const DeviceIdentity& me() {
  static const DeviceIdentity identity = pavrel::testing::identity(7);
  return identity;
}

struct Responder {
  DeviceIdentity identity;
  Member member;
  Key32 n_a{};
};

const std::array<Responder, 2>& responders() {
  static const std::array<Responder, 2> all = [] {
    auto make = [](std::uint8_t fill, const char* name) {
      DeviceIdentity identity = pavrel::testing::identity(fill);
      Member member = Member::from_identity(identity, name, "windows");
      Key32 n_a{};
      n_a.fill(static_cast<std::uint8_t>(fill + 100));
      return Responder{std::move(identity), std::move(member), n_a};
    };
    return std::array<Responder, 2>{make(11, "alpha"), make(12, "charlie")};
  }();
  return all;
}

// The account's log as the service may show it: alpha's root, charlie added
// by alpha, and this computer added by nobody, alpha or charlie.
std::vector<Entry> log_choice(std::uint8_t choice) {
  const auto& r = responders();
  AccountLog log = AccountLog::new_root("acct", r[0].identity, "alpha", "windows", 1);
  (void)log.apply(log.sign_add(r[0].identity, r[1].member, 2));
  const Member mine = Member::from_identity(me(), "bravo", "windows");
  if (choice % 3 == 1) (void)log.apply(log.sign_add(r[0].identity, mine, 3));
  if (choice % 3 == 2) (void)log.apply(log.sign_add(r[1].identity, mine, 3));
  return log.entries();
}

// One round's updates for the newcomer's request "r1", from three bytes per
// responder and one for the request.
std::string made_updates(Input& input, const UnderWay& under_way) {
  const Member mine = Member::from_identity(me(), "bravo", "windows");
  const std::uint8_t shape = input.byte();
  JoinView view{"r1", mine, 99, static_cast<JoinState>(shape % 4), {}};
  for (const Responder& r : responders()) {
    const std::uint8_t c = input.byte();
    if ((c & 1) == 0) continue;
    Reply reply{r.member, join_commitment(r.member, mine, r.n_a), std::nullopt, std::nullopt};
    if (c & 2) reply.commitment[0] ^= 1;
    if (c & 4) reply.responder.noise[1] ^= 1;
    std::optional<Key32> pinned;
    for (const Pin& pin : under_way.pins) {
      if (pin.responder.sign == r.member.sign) pinned = pin.n_n;
    }
    if ((c & 24) == 8 && pinned) reply.newcomerNonce = pinned;
    if ((c & 24) == 16) reply.newcomerNonce = Key32{9};
    if (c & 32) reply.responderNonce = r.n_a;
    if (c & 64) reply.responderNonce = Key32{5};
    view.replies.push_back(std::move(reply));
  }
  Updates updates;
  updates.log = WireLog{log_choice(shape >> 2), true};
  if (((shape >> 4) & 3) != 3) updates.joins.push_back(view);
  return testing::write_record(updates);
}

void require(bool holds) {
  if (!holds) std::abort();
}

bool allowed_note(const std::optional<std::string>& note, bool newcomer) {
  if (!note) return true;  // the service ended the session
  if (newcomer) {
    return *note == "This computer wasn't added. Nothing was changed." ||
           *note == "This computer wasn't added. If it happens again, something may be interfering.";
  }
  return *note == "Your account was started again from another computer. Sign in to add this one." ||
         *note == "This computer was removed from your account. Sign in to add it again.";
}

// The adopted log holds this computer, added by a confirmed responder whose
// pinned keys are on it.
void check_adoption(const AccountLog& log, UnderWay before, std::optional<Key32> confirming) {
  if (confirming) before.confirmed.push_back(*confirming);
  const auto& entries = log.entries();
  const auto added = std::find_if(entries.rbegin(), entries.rend(), [&](const Entry& entry) {
    return entry.kind == Kind::add && entry.subjectSign == me().sign_key() &&
           entry.subjectNoise == me().noise_public_key() &&
           std::find(before.confirmed.begin(), before.confirmed.end(), entry.signer) != before.confirmed.end();
  });
  require(added != entries.rend());
  const auto pin = std::find_if(before.pins.begin(), before.pins.end(),
                                [&](const Pin& p) { return p.responder.sign == added->signer; });
  require(pin != before.pins.end());
  const auto& members = log.member_list();
  require(std::any_of(members.begin(), members.end(), [&](const Member& m) {
    return m.sign == pin->responder.sign && m.noise == pin->responder.noise;
  }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const std::uint8_t plan = input.byte();
  const bool made = (plan & 0x80) != 0;
  const bool newcomer = made || (plan & 1) == 0;

  auto service = std::make_shared<MemoryAccountService>();
  static constexpr std::uint16_t kStatuses[] = {200, 200, 200, 200, 401, 409, 400, 404, 503};
  while (!made && !input.empty()) {
    const std::uint16_t status = kStatuses[input.byte() % std::size(kStatuses)];
    const std::size_t length = input.byte() | (std::size_t{input.byte()} << 8);
    service->push({status, input.bytes(length)});
  }

  auto store = std::make_shared<MemorySecretStore>();
  const std::string token = "token";
  require(store->store(store_keys::kDeviceKey, me().seed()).has_value());
  require(store->store(store_keys::kServiceSession,
                       std::span(reinterpret_cast<const std::uint8_t*>(token.data()), token.size()))
              .has_value());
  if (newcomer) {
    UnderWay waiting;
    waiting.request = "r1";
    require(save_under_way(waiting, *store));
  } else {
    require(save_device_log(*store, AccountLog::new_root("acct", me(), "alpha", "windows", 1)).has_value());
  }
  auto created =
      AccountFlow::create(service, store, newcomer ? "bravo" : "alpha", "windows", std::make_shared<ManualClock>(2'000'000'000));
  require(created.has_value());
  AccountFlow& flow = **created;
  require(newcomer ? flow.stage().is<AccountStage::Waiting>() : flow.stage().is<AccountStage::OnAccount>());

  for (int turn = 0; turn < 6; ++turn) {
    const UnderWay before = load_under_way(*store);
    const int step = made ? input.byte() & 1 : (plan >> (1 + turn)) & 1;
    std::optional<Key32> confirming;
    if (made) {
      // Enough replies for a round inside "confirm" and the round after it;
      // what a turn leaves unused is not carried into the next.
      service->clear();
      for (int i = 0; i < 2; ++i) service->push_for("updates", {200, made_updates(input, before)});
      for (int n = 0; n < 4; ++n) {
        service->push_for("nonce", {static_cast<std::uint16_t>(input.byte() % 2 ? 409 : 200), ""});
      }
    }
    if (newcomer) {
      if (step == 1 && !before.pins.empty()) {
        confirming = before.pins[static_cast<std::size_t>(turn) % before.pins.size()].responder.sign;
        (void)flow.confirm(*confirming);
      } else {
        (void)flow.tick();
      }
    } else {
      const auto requests = flow.join_requests();
      if (step == 1 && !requests.empty()) {
        if (turn % 2 == 0) {
          (void)flow.allow(requests.front().id);
        } else {
          (void)flow.refuse(requests.front().id);
        }
      } else {
        (void)flow.tick();
      }
    }
    const AccountStage stage = flow.stage();
    if (const auto* out = stage.get_if<AccountStage::SignedOut>()) {
      require(allowed_note(out->note, newcomer));
      break;
    }
    if (newcomer) {
      if (const auto* on = stage.get_if<AccountStage::OnAccount>()) {
        check_adoption(on->handle->log(), before, confirming);
        break;
      }
      require(stage.is<AccountStage::Waiting>());
      // Pins are made once and never replaced.
      const UnderWay after = load_under_way(*store);
      for (const Pin& pin : before.pins) {
        const auto kept = std::find_if(after.pins.begin(), after.pins.end(),
                                       [&](const Pin& p) { return p.responder.sign == pin.responder.sign; });
        require(kept != after.pins.end() && *kept == pin);
      }
    } else {
      require(stage.is<AccountStage::OnAccount>());
    }
  }
  return 0;
}
