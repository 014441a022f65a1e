// The round that keeps a computer on the account in step with the service,
// the member's half of the join exchange, and the steps "allow" and "refuse".

#include <algorithm>
#include <utility>

#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/flow/join_exchange.hpp"
#include "updates_round.hpp"
#include "wiped_text.hpp"

namespace pavrel {
namespace {

ServiceResult<void> add_newcomer(FlowTurn& turn, AccountHandle& handle, std::string_view token,
                                 const Member& newcomer) {
  return turn.post_entry(handle, token, [&](const AccountLog& log) {
    return log.sign_add(turn.identity, newcomer, turn.unix_time_now());
  });
}

}  // namespace

ServiceResult<void> sync_with_service(FlowTurn& turn, std::string_view token, AccountHandle& handle) {
  auto updates = turn.service.get_updates(token, handle.log().head());
  if (!updates) return std::unexpected(updates.error());
  const MergeOutcome outcome = handle.merge(updates->log.entries, updates->log.from_start);
  if (outcome.kind == MergeKind::OtherRoot) {
    // No check that a reset was announced: a computer that was off through
    // the notice period must still be able to leave a dead account.
    turn.sign_out_with_note("Your account was started again from another computer. Sign in to add this one.");
    (void)turn.store->remove(store_keys::kDeviceLog);
    return {};
  }
  if (!handle.is_member(turn.identity.noise_public_key())) {
    turn.sign_out_with_note("This computer was removed from your account. Sign in to add it again.");
    (void)turn.store->remove(store_keys::kDeviceLog);
    return {};
  }

  std::vector<const JoinView*> open;
  for (const JoinView& view : updates->joins) {
    if (view.state == JoinState::open && view.newcomer.sign != turn.identity.sign_key()) open.push_back(&view);
  }
  {
    auto flow = turn.flow.lock();
    flow->pending_reset.reset();
    if (updates->reset) flow->pending_reset = PendingReset{updates->reset->requestedBy, updates->reset->due};
    std::erase_if(flow->answering, [&](const auto& item) {
      return std::none_of(open.begin(), open.end(), [&](const JoinView* view) { return view->id == item.first; });
    });
  }

  const Member me = Member::from_identity(turn.identity, turn.name, turn.platform);
  std::vector<JoinRequest> listed;
  std::vector<std::string> to_refuse;
  std::vector<Member> to_add;
  for (const JoinView* view : open) {
    Answering answering;
    {
      // Made and stored before its commitment is sent.
      auto flow = turn.flow.lock();
      auto found = flow->answering.find(view->id);
      if (found == flow->answering.end()) {
        found = flow->answering.emplace(view->id, Answering{fresh_nonce(), false, view->newcomer, std::nullopt}).first;
      }
      answering = found->second;
    }
    const MemberMove move = answer_move(answering, *view, me);
    std::optional<std::string> code;
    switch (move.kind) {
      case MemberMove::Kind::refuse:
        to_refuse.push_back(view->id);
        continue;
      case MemberMove::Kind::commit:
        if (auto sent = turn.service.commit_join(token, view->id, move.commitment); !sent && ends_round(sent.error())) {
          return sent;
        }
        break;
      case MemberMove::Kind::wait:
        break;
      case MemberMove::Kind::reveal:
        if (move.record_n_n) {
          auto flow = turn.flow.lock();
          if (auto found = flow->answering.find(view->id); found != flow->answering.end()) {
            found->second.n_n = move.record_n_n;
          }
        }
        if (move.send_reveal) {
          if (auto sent = turn.service.reveal_join_nonce(token, view->id, answering.n_a);
              !sent && ends_round(sent.error())) {
            return sent;
          }
        }
        code = move.code;
        if (answering.allowed) to_add.push_back(answering.newcomer);
        break;
    }
    listed.push_back(JoinRequest{view->id, answering.newcomer, std::move(code)});
  }

  for (const std::string& id : to_refuse) {
    (void)turn.service.refuse_join(token, id);
    auto flow = turn.flow.lock();
    if (auto found = flow->answering.find(id); found != flow->answering.end()) flow->answering.erase(found);
  }
  turn.flow.with([&](FlowState& state) { state.join_requests = std::move(listed); });

  for (const Member& newcomer : to_add) {
    if (auto added = add_newcomer(turn, handle, token, newcomer); !added && ends_round(added.error())) return added;
  }
  const AccountLog log = handle.log();
  turn.flow.with([&](FlowState& state) {
    std::erase_if(state.join_requests,
                  [&](const JoinRequest& request) { return log.is_member(request.newcomer.noise); });
  });
  return {};
}


ServiceResult<void> allow_request(FlowTurn& turn, std::string_view id) {
  auto handle = turn.account_handle();
  if (!handle) return std::unexpected(handle.error());
  auto session = load_session_token(*turn.store);
  if (!session) return std::unexpected(ServiceError::signed_out());
  const WipedText token(std::move(*session));
  auto shown = [&]() -> std::optional<JoinRequest> {
    auto flow = turn.flow.lock();
    for (const JoinRequest& request : flow->join_requests) {
      if (request.id == id && request.code) return request;
    }
    return std::nullopt;
  };
  auto request = shown();
  if (!request) {
    if (auto round = sync_with_service(turn, token.text(), **handle); !round) return round;
    request = shown();
    if (!request) return std::unexpected(out_of_order_error("Wait for the code to show first."));
  }
  {
    // Stays set whatever follows, so that later rounds add the newcomer
    // when this step cannot.
    auto flow = turn.flow.lock();
    if (auto found = flow->answering.find(id); found != flow->answering.end()) found->second.allowed = true;
  }
  if (auto added = add_newcomer(turn, **handle, token.text(), request->newcomer); !added) return added;
  auto flow = turn.flow.lock();
  std::erase_if(flow->join_requests, [&](const JoinRequest& r) { return r.id == id; });
  if (auto found = flow->answering.find(id); found != flow->answering.end()) flow->answering.erase(found);
  return {};
}

ServiceResult<void> refuse_request(FlowTurn& turn, std::string_view id) {
  if (auto handle = turn.account_handle(); !handle) return std::unexpected(handle.error());
  auto session = load_session_token(*turn.store);
  if (!session) return std::unexpected(ServiceError::signed_out());
  const WipedText token(std::move(*session));
  if (auto refused = turn.service.refuse_join(token.text(), id); !refused && ends_round(refused.error())) {
    return refused;
  }
  auto flow = turn.flow.lock();
  std::erase_if(flow->join_requests, [&](const JoinRequest& r) { return r.id == id; });
  if (auto found = flow->answering.find(id); found != flow->answering.end()) flow->answering.erase(found);
  return {};
}


}  // namespace pavrel
