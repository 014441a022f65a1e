#include "flow_turn.hpp"

#include <algorithm>
#include <utility>

#include "pavrel/core/account/account_store.hpp"
#include "wiped_text.hpp"

namespace pavrel {

bool ends_round(const ServiceError& error) {
  return error.is<ServiceError::Unreachable>() || error.is<ServiceError::SignedOut>();
}

void FlowTurn::sign_out_with_note(std::optional<std::string> note) {
  if (auto session = load_session_token(*store)) {
    const WipedText token(std::move(*session));
    (void)service.sign_out(token.text());
  }
  (void)store->remove(store_keys::kServiceSession);
  auto flow = this->flow.lock();
  flow->stage = FlowStage::SignedOut{std::move(note)};
  flow->own_join.reset();
  flow->answering.clear();
  flow->join_requests.clear();
  flow->pending_reset.reset();
  flow->reset_asked = false;
}

ServiceResult<std::shared_ptr<AccountHandle>> FlowTurn::account_handle() {
  auto flow = this->flow.lock();
  if (const auto* on = flow->stage.get_if<FlowStage::OnAccount>()) return on->handle;
  return std::unexpected(out_of_order_error("This computer isn't on the account."));
}

ServiceResult<void> FlowTurn::post_removal(AccountHandle& handle, std::string_view token, const Key32& subject) {
  return post_entry(handle, token,
                    [&](const AccountLog& log) { return log.sign_remove(identity, subject, unix_time_now()); });
}

ServiceResult<void> FlowTurn::post_entry(AccountHandle& handle, std::string_view token,
                                         const std::function<Entry(const AccountLog&)>& sign) {
  for (int attempt = 0;; ++attempt) {
    // Signed on a fresh copy: the connections may have merged entries meanwhile.
    const Entry entry = sign(handle.log());
    auto posted = service.post_log_entry(token, entry);
    if (posted) {
      handle.merge(std::span(&entry, 1), false);
      return {};
    }
    if (attempt > 0 || !posted.error().is<ServiceError::Stale>()) return std::unexpected(posted.error());
    auto updates = service.get_updates(token, handle.log().head());
    if (!updates) return std::unexpected(updates.error());
    handle.merge(updates->log.entries, updates->log.from_start);
  }
}

ServiceResult<void> FlowTurn::join_or_start_account(std::string_view token) {
  if (auto registered = service.register_device(token, identity, name, platform); !registered) {
    return registered;
  }
  auto updates = service.get_updates(token, std::nullopt);
  if (!updates) return std::unexpected(updates.error());
  const std::vector<Entry>& entries = updates->log.entries;

  if (entries.empty()) {
    auto info = service.get_account(token);
    if (!info) return std::unexpected(info.error());
    const AccountLog log = AccountLog::new_root(info->accountId, identity, name, platform, unix_time_now());
    if (auto posted = service.post_log_entry(token, log.entries().front()); !posted) {
      return std::unexpected(posted.error());
    }
    return accept_log(log.entries());
  }

  if (std::shared_ptr<AccountHandle> account = open_stored_account(store, identity)) {
    const MergeOutcome outcome = account->merge(entries, true);
    if (outcome.kind != MergeKind::OtherRoot && account->is_member(identity.noise_public_key())) {
      flow.with([&](FlowState& state) { state.stage = FlowStage::OnAccount{std::move(account)}; });
      return {};
    }
    // The stored account is not this account any more: forget it before
    // anything else, so that nothing is taken back from it.
    account.reset();
    if (auto removed = store->remove(store_keys::kDeviceLog); !removed) {
      return std::unexpected(sign_in_keep_error(removed.error()));
    }
    if (auto removed = store->remove(store_keys::kServiceHead); !removed) {
      return std::unexpected(sign_in_keep_error(removed.error()));
    }
  }

  if (own_root_log(entries)) return accept_log(entries);

  std::optional<AccountLog> replayed;
  if (auto log = AccountLog::from_entries(entries)) replayed = std::move(*log);
  if (auto old = log_with_this_computer(identity, std::move(replayed))) {
    // Still listed on a log this computer may not take back: leave it before
    // asking to be let in again.
    const Entry entry = old->sign_remove(identity, identity.sign_key(), unix_time_now());
    if (auto posted = service.post_log_entry(token, entry); !posted) return std::unexpected(posted.error());
  }

  auto join = service.create_join(token);
  if (!join) return std::unexpected(join.error());
  auto flow = this->flow.lock();
  flow->own_join = OwnJoin{join->id, {}, {}, {}, {}};
  flow->stage = FlowStage::Waiting{};
  return {};
}

std::optional<AccountLog> FlowTurn::own_root_log(std::span<const Entry> entries) {
  if (entries.empty() || entries.front().kind != Kind::root || entries.front().signer != identity.sign_key()) {
    return std::nullopt;
  }
  auto head = load_service_head(*store);
  if (!head) return std::nullopt;
  if (*head && std::none_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.hash() == **head; })) {
    return std::nullopt;
  }
  auto log = AccountLog::from_entries(entries);
  if (!log) return std::nullopt;
  return log_with_this_computer(identity, std::move(*log));
}

ServiceResult<void> FlowTurn::accept_log(std::span<const Entry> entries) {
  auto log = AccountLog::from_entries(entries);
  if (!log) return std::unexpected(out_of_order_error("That log doesn't hold."));
  if (auto adopted = adopt_log(*log, entries); !adopted) return adopted;
  flow.with([](FlowState& state) { state.reset_asked = false; });
  return {};
}

ServiceResult<void> FlowTurn::adopt_log(const AccountLog& log, std::span<const Entry> entries) {
  if (auto saved = save_device_log(*store, log); !saved) return std::unexpected(sign_in_keep_error(saved.error()));
  std::shared_ptr<AccountHandle> account = open_stored_account(store, identity);
  if (!account) return std::unexpected(out_of_order_error("Not on it."));
  account->merge(entries, true);
  auto flow = this->flow.lock();
  flow->own_join.reset();
  flow->stage = FlowStage::OnAccount{std::move(account)};
  return {};
}

}  // namespace pavrel
