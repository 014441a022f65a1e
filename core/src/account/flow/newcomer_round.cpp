// The newcomer's rounds of the join exchange, and the step "confirm".

#include <algorithm>
#include <utility>

#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/flow/join_exchange.hpp"
#include "newcomer_round.hpp"
#include "wiped_text.hpp"

namespace pavrel {
namespace {

std::optional<PendingReset> reset_of(const Updates& updates) {
  if (!updates.reset) return std::nullopt;
  return PendingReset{updates.reset->requestedBy, updates.reset->due};
}

void abandon_join(FlowTurn& turn, std::string_view token, std::string_view request) {
  (void)turn.service.refuse_join(token, request);
  turn.sign_out_with_note("This computer wasn't added. If it happens again, something may be interfering.");
}

}  // namespace

ServiceResult<void> advance_join(FlowTurn& turn, std::string_view token) {
  auto updates = turn.service.get_updates(token, std::nullopt);
  if (!updates) return std::unexpected(updates.error());
  const std::vector<Entry>& entries = updates->log.entries;
  // This computer's own reset of the account took effect.
  if (turn.own_root_log(entries)) return turn.accept_log(entries);

  std::string id;
  bool reset_asked = false;
  {
    auto flow = turn.flow.lock();
    flow->pending_reset = reset_of(*updates);
    flow->reset_asked = flow->reset_asked && flow->pending_reset.has_value();
    if (!flow->own_join) return {};
    id = flow->own_join->request;
    reset_asked = flow->reset_asked;
  }

  const auto view = std::find_if(updates->joins.begin(), updates->joins.end(),
                                 [&](const JoinView& join) { return join.id == id; });
  if (view == updates->joins.end() || view->state == JoinState::refused || view->state == JoinState::lapsed) {
    if (reset_asked) {
      turn.flow.with([](FlowState& state) {
        if (state.own_join) state.own_join->answers.clear();
      });
      return {};
    }
    turn.sign_out_with_note("This computer wasn't added. Nothing was changed.");
    return {};
  }

  const Member me = Member::from_identity(turn.identity, turn.name, turn.platform);
  const bool open = view->state == JoinState::open;
  std::vector<Answer> answers;
  for (const Reply& reply : view->replies) {
    Pin pin;
    {
      // A pin is made once, before its nonce goes anywhere, and kept for
      // the whole request.
      auto flow = turn.flow.lock();
      if (!flow->own_join) return {};
      auto& pins = flow->own_join->pins;
      auto found = pins.find(reply.responder.sign);
      if (found == pins.end()) found = pins.emplace(reply.responder.sign, pin_for(reply, fresh_nonce())).first;
      pin = found->second;
    }
    const NewcomerReading reading = read_reply(pin, reply, me, open);
    if (reading.broken) {
      abandon_join(turn, token, id);
      return {};
    }
    if (reading.send_nonce) {
      auto sent = turn.service.send_join_nonce(token, id, pin.responder.sign, pin.n_n);
      if (!sent && ends_round(sent.error())) return sent;
    }
    answers.push_back(Answer{pin.responder, reading.code});
  }

  std::vector<Key32> confirmed;
  std::vector<Pin> pins;
  {
    auto flow = turn.flow.lock();
    if (!flow->own_join) return {};
    flow->own_join->answers = std::move(answers);
    flow->own_join->entries = entries;
    confirmed = flow->own_join->confirmed;
    for (const auto& [key, pin] : flow->own_join->pins) pins.push_back(pin);
  }
  if (auto log = adoptable_log(entries, me, confirmed, pins)) return turn.adopt_log(*log, entries);
  return {};
}

ServiceResult<void> confirm_responder(FlowTurn& turn, const Key32& responder) {
  auto session = load_session_token(*turn.store);
  if (!session) return std::unexpected(ServiceError::signed_out());
  const WipedText token(std::move(*session));
  // After a restart the answers are rebuilt only by a round.
  const bool rebuild = turn.flow.with([](FlowState& state) {
    return state.own_join.has_value() && state.own_join->answers.empty();
  });
  if (rebuild) {
    if (auto round = advance_join(turn, token.text()); !round) return round;
  }
  {
    auto flow = turn.flow.lock();
    if (!flow->own_join) return std::unexpected(out_of_order_error("Nothing is waiting to be checked."));
    auto& own = *flow->own_join;
    const bool shown = std::any_of(own.answers.begin(), own.answers.end(), [&](const Answer& answer) {
      return answer.responder.sign == responder && answer.code.has_value();
    });
    if (!shown) return std::unexpected(out_of_order_error("That computer hasn't shown a code yet."));
    if (std::find(own.confirmed.begin(), own.confirmed.end(), responder) == own.confirmed.end()) {
      own.confirmed.push_back(responder);
    }
  }
  return advance_join(turn, token.text());
}

}  // namespace pavrel
