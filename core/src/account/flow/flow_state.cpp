#include "pavrel/core/account/flow/flow_state.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/core/account/account_store.hpp"

namespace pavrel {
namespace {

using Stage = FlowStage;

}  // namespace

bool ByteOrder::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

ServiceError out_of_order_error(std::string message) {
  return ServiceError::Refused{409, "out-of-order", std::move(message)};
}

std::optional<AccountLog> log_with_this_computer(const DeviceIdentity& identity, std::optional<AccountLog> log) {
  if (log && log->is_member(identity.noise_public_key())) return log;
  return std::nullopt;
}

FlowState load_flow_state(const std::shared_ptr<SecretStore>& store, const DeviceIdentity& identity) {
  UnderWay under_way = load_under_way(*store);
  const std::optional<std::string> session = load_session_token(*store);
  std::shared_ptr<AccountHandle> account = open_stored_account(store, identity);
  FlowState state;
  if (!session) {
    if (under_way.email) {
      state.stage = Stage::CodeSent{*under_way.email};
    } else {
      state.stage = Stage::SignedOut{};
    }
  } else if (account) {
    state.stage = Stage::OnAccount{std::move(account)};
  } else {
    state.stage = Stage::Waiting{};
  }
  const bool waiting = state.stage.is<Stage::Waiting>();
  if (waiting && under_way.request) {
    OwnJoin own;
    own.request = *under_way.request;
    own.confirmed = under_way.confirmed;
    for (Pin& pin : under_way.pins) {
      const Key32 key = pin.responder.sign;
      own.pins.insert_or_assign(key, std::move(pin));
    }
    state.own_join = std::move(own);
  }
  if (state.stage.is<Stage::OnAccount>()) {
    for (auto& [id, answering] : under_way.answering) state.answering.insert_or_assign(id, std::move(answering));
  }
  state.marketing = under_way.marketing;
  state.reset_asked = waiting && under_way.reset_asked;
  return state;
}

}  // namespace pavrel
