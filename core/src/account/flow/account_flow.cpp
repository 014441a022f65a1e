#include "pavrel/core/account/flow/account_flow.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "pavrel/core/account/account_store.hpp"
#include "pavrel/core/account/flow/strip_whitespace.hpp"
#include "flow_turn.hpp"
#include "newcomer_round.hpp"
#include "updates_round.hpp"
#include "wiped_text.hpp"

namespace pavrel {
namespace {

using Stage = FlowStage;

}  // namespace

std::string code_sent_line(std::string_view email) {
  return "We sent a code to " + std::string(email) + ". It works for 10 minutes.";
}

StoredSnapshot read_stored_snapshot(SecretStore& store) {
  StoredSnapshot snapshot;
  snapshot.session = load_session_token(store);
  if (auto log = load_device_log(store)) snapshot.head = log->head();
  snapshot.under_way = load_under_way(store);
  return snapshot;
}

UnderWay AccountFlow::under_way_record(const FlowState& state) {
  UnderWay record;
  if (const auto* sent = state.stage.get_if<Stage::CodeSent>()) {
    record.email = sent->email;
    record.marketing = state.marketing;
  }
  if (state.own_join) {
    record.request = state.own_join->request;
    // The map keeps the pins in byte order of the responder's key.
    for (const auto& [key, pin] : state.own_join->pins) record.pins.push_back(pin);
    record.confirmed = state.own_join->confirmed;
  }
  for (const auto& [id, answering] : state.answering) record.answering.emplace_back(id, answering);
  record.reset_asked = state.stage.is<Stage::Waiting>() && state.reset_asked;
  return record;
}

std::expected<std::shared_ptr<AccountFlow>, StoreError> AccountFlow::create(std::shared_ptr<AccountService> service,
                                                                            std::shared_ptr<SecretStore> store,
                                                                            std::string name, std::string platform,
                                                                            std::shared_ptr<const Clock> clock) {
  auto identity = load_or_create_device_key(*store);
  if (!identity) return std::unexpected(identity.error());
  FlowState state = load_flow_state(store, *identity);
  StoredSnapshot seen = read_stored_snapshot(*store);
  return std::shared_ptr<AccountFlow>(new AccountFlow(std::move(service), std::move(store), std::move(name),
                                                      std::move(platform), std::move(clock), std::move(*identity),
                                                      std::move(state), std::move(seen)));
}

AccountFlow::AccountFlow(std::shared_ptr<AccountService> service, std::shared_ptr<SecretStore> store, std::string name,
                         std::string platform, std::shared_ptr<const Clock> clock, DeviceIdentity identity,
                         FlowState state, StoredSnapshot seen)
    : name_(std::move(name)),
      platform_(std::move(platform)),
      service_(std::move(service)),
      store_(std::move(store)),
      clock_(std::move(clock)),
      identity_(std::move(identity)),
      flow_("the flow", std::move(state)),
      seen_("seen", std::move(seen)) {}

AccountStage AccountFlow::stage() {
  auto flow = flow_.lock();
  if (const auto* out = flow->stage.get_if<Stage::SignedOut>()) return AccountStage::SignedOut{out->note};
  if (const auto* sent = flow->stage.get_if<Stage::CodeSent>()) return AccountStage::CodeSent{sent->email};
  if (const auto* on = flow->stage.get_if<Stage::OnAccount>()) return AccountStage::OnAccount{on->handle};
  return AccountStage::Waiting{flow->own_join ? flow->own_join->answers : std::vector<Answer>{}};
}

std::optional<PendingReset> AccountFlow::pending_reset() {
  return flow_.with([](FlowState& state) { return state.pending_reset; });
}

ServiceResult<void> AccountFlow::run_turn(const std::function<ServiceResult<void>(FlowTurn&)>& work) {
  auto turn = turn_.lock();
  StoredSnapshot copy = seen_.with([](StoredSnapshot& seen) { return seen; });
  std::shared_ptr<AccountHandle> live;
  {
    auto flow = flow_.lock();
    if (const auto* on = flow->stage.get_if<Stage::OnAccount>()) live = on->handle;
  }
  // The live log is saved by its sink outside any turn; the store counts as
  // changed only when its log no longer matches the live one.
  if (live) copy.head = live->log().head();
  live.reset();
  const StoredSnapshot now = read_stored_snapshot(*store_);
  if (now != copy) {
    FlowState fresh = load_flow_state(store_, identity_);
    FlowState old;
    {
      auto flow = flow_.lock();
      old = std::exchange(*flow, std::move(fresh));
    }
  }
  const UnderWay before = flow_.with([](FlowState& state) { return under_way_record(state); });

  FlowTurn context = turn_context();
  ServiceResult<void> result = work(context);

  if (!result && result.error().is<ServiceError::SignedOut>()) {
    (void)store_->remove(store_keys::kServiceSession);
    auto flow = flow_.lock();
    flow->stage = Stage::SignedOut{};
    flow->own_join.reset();
    flow->join_requests.clear();
    flow->pending_reset.reset();
  }
  const UnderWay after = flow_.with([](FlowState& state) { return under_way_record(state); });
  if (after != before || turn->unsaved) turn->unsaved = !save_under_way(after, *store_);
  {
    auto seen = seen_.lock();
    *seen = read_stored_snapshot(*store_);
  }
  return result;
}

ServiceResult<void> AccountFlow::tick() {
  return run_turn([&](FlowTurn& turn) -> ServiceResult<void> {
    bool waiting = false;
    bool has_own_join = false;
    {
      auto flow = flow_.lock();
      waiting = flow->stage.is<Stage::Waiting>();
      if (!waiting && !flow->stage.is<Stage::OnAccount>()) return {};
      has_own_join = flow->own_join.has_value();
    }
    auto session = load_session_token(*store_);
    if (!session) return std::unexpected(ServiceError::signed_out());
    const WipedText token(std::move(*session));
    if (!waiting) {
      auto handle = turn.account_handle();
      if (!handle) return std::unexpected(handle.error());
      return sync_with_service(turn, token.text(), **handle);
    }
    if (has_own_join) return advance_join(turn, token.text());
    return turn.join_or_start_account(token.text());
  });
}

ServiceResult<void> AccountFlow::send_code(std::string_view email, bool marketing) {
  return run_turn([&](FlowTurn&) -> ServiceResult<void> {
    {
      auto flow = flow_.lock();
      if (!flow->stage.is<Stage::SignedOut>() && !flow->stage.is<Stage::CodeSent>()) {
        return std::unexpected(out_of_order_error("This computer is signed in already."));
      }
    }
    if (auto sent = service_->send_code(email); !sent) return sent;
    auto flow = flow_.lock();
    flow->marketing = marketing;
    flow->stage = Stage::CodeSent{std::string(email)};
    return {};
  });
}

ServiceResult<void> AccountFlow::enter_code(std::string_view code) {
  return run_turn([&](FlowTurn& turn) -> ServiceResult<void> {
    std::string email;
    {
      auto flow = flow_.lock();
      const auto* sent = flow->stage.get_if<Stage::CodeSent>();
      if (sent == nullptr) return std::unexpected(out_of_order_error("Ask for a code first."));
      email = sent->email;
    }
    const WipedText typed(strip_whitespace(code));
    auto signed_in = service_->sign_in(email, typed.text());
    if (!signed_in) return std::unexpected(signed_in.error());
    const WipedText token(std::move(*signed_in));
    const auto& text = token.text();
    if (auto kept = store_->store(store_keys::kServiceSession,
                                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        !kept) {
      return std::unexpected(sign_in_keep_error(kept.error()));
    }
    if (flow_.with([](FlowState& state) { return state.marketing; })) {
      (void)service_->set_marketing(text, true);
    }
    flow_.with([](FlowState& state) { state.stage = Stage::Waiting{}; });
    return turn.join_or_start_account(text);
  });
}

ServiceResult<void> AccountFlow::cancel() {
  return run_turn([&](FlowTurn& turn) -> ServiceResult<void> {
    std::optional<std::string> request;
    {
      auto flow = flow_.lock();
      if (flow->own_join) request = flow->own_join->request;
    }
    auto session = load_session_token(*store_);
    if (request && session) {
      const WipedText token(std::move(*session));
      auto refused = service_->refuse_join(token.text(), *request);
      if (!refused &&
          (refused.error().is<ServiceError::Unreachable>() || refused.error().is<ServiceError::SignedOut>())) {
        return refused;
      }
    }
    if (flow_.with([](FlowState& state) { return state.stage.is<Stage::OnAccount>(); })) {
      return std::unexpected(out_of_order_error("This computer is on the account; sign out instead."));
    }
    turn.sign_out_with_note(std::nullopt);
    return {};
  });
}

ServiceResult<void> AccountFlow::sign_out() {
  return run_turn([&](FlowTurn& turn) -> ServiceResult<void> {
    auto handle = turn.account_handle();
    if (!handle) return std::unexpected(handle.error());
    auto session = load_session_token(*store_);
    if (!session) return std::unexpected(ServiceError::signed_out());
    {
      const WipedText token(std::move(*session));
      if (auto posted = turn.post_removal(**handle, token.text(), identity_.sign_key()); !posted) return posted;
    }
    handle->reset();
    turn.sign_out_with_note(std::nullopt);
    (void)store_->remove(store_keys::kDeviceLog);
    return {};
  });
}

ServiceResult<void> AccountFlow::start_again() {
  return run_turn([&](FlowTurn& turn) -> ServiceResult<void> {
    if (!flow_.with([](FlowState& state) { return state.stage.is<Stage::Waiting>(); })) {
      return std::unexpected(out_of_order_error("Sign in first."));
    }
    auto session = load_session_token(*store_);
    if (!session) return std::unexpected(ServiceError::signed_out());
    const WipedText token(std::move(*session));
    auto info = service_->get_account(token.text());
    if (!info) return std::unexpected(info.error());
    // Forgotten before the service is asked, so that whenever the reset
    // takes effect the fresh root is this computer's to take back.
    if (auto removed = store_->remove(store_keys::kServiceHead); !removed) {
      return std::unexpected(sign_in_keep_error(removed.error()));
    }
    const AccountLog log = AccountLog::new_root(info->accountId, identity_, name_, platform_, unix_time_now());
    auto reset = service_->request_reset(token.text(), log.entries().front());
    if (!reset) return std::unexpected(reset.error());
    if (!*reset) return turn.accept_log(log.entries());
    // Scheduled: the others learn of it in their rounds and may stop it.
    flow_.with([](FlowState& state) { state.reset_asked = true; });
    return {};
  });
}

ServiceResult<void> AccountFlow::cancel_reset() {
  return run_turn([&](FlowTurn& turn) -> ServiceResult<void> {
    if (auto handle = turn.account_handle(); !handle) return std::unexpected(handle.error());
    auto session = load_session_token(*store_);
    if (!session) return std::unexpected(ServiceError::signed_out());
    const WipedText token(std::move(*session));
    // Asked even when no reset is known here: another computer may know of
    // one this computer's rounds have not seen yet.
    if (auto cancelled = service_->cancel_reset(token.text()); !cancelled) return cancelled;
    flow_.with([](FlowState& state) { state.pending_reset.reset(); });
    return {};
  });
}

ServiceResult<void> AccountFlow::remove_computer(const Key32& sign) {
  return run_turn([&](FlowTurn& turn) -> ServiceResult<void> {
    auto handle = turn.account_handle();
    if (!handle) return std::unexpected(handle.error());
    auto session = load_session_token(*store_);
    if (!session) return std::unexpected(ServiceError::signed_out());
    const WipedText token(std::move(*session));
    return turn.post_removal(**handle, token.text(), sign);
  });
}

ServiceResult<Ticket> AccountFlow::web_ticket(const TicketRequest& request) {
  if (auto handle = account_handle(); !handle) return std::unexpected(handle.error());
  auto session = load_session_token(*store_);
  if (!session) return std::unexpected(ServiceError::signed_out());
  const WipedText token(std::move(*session));
  return service_->get_web_ticket(token.text(), request);
}

ServiceResult<void> AccountFlow::report_reach(std::optional<std::uint16_t> port,
                                              const std::vector<std::string>& hosts) {
  auto reported = reported_.lock();
  if (!account_handle()) {
    // The first report after the next sign-in always goes out.
    reported->reset();
    return {};
  }
  auto session = load_session_token(*store_);
  if (!session) return std::unexpected(ServiceError::signed_out());
  AddressReport next;
  next.token = std::move(*session);
  next.port = port;
  next.hosts = hosts;
  // Each flag is read once; a computer that does not listen can be neither
  // opened from the web nor kept awake for sharing.
  next.web = port && web_.load();
  next.awake = port && awake_.load();
  next.accepted_at = clock_->unix_seconds();
  if (report_can_be_skipped(*reported, next)) return {};
  auto sent = service_->report_addresses(next.token, next.port, next.hosts, next.web, next.awake);
  if (sent) {
    next.accepted_at = clock_->unix_seconds();
    *reported = std::move(next);
    return {};
  }
  // Too many reports: not a fault, and the next call tries again.
  if (const auto* refused = sent.error().get_if<ServiceError::Refused>(); refused && refused->status == 429) return {};
  return sent;
}

std::vector<ListedComputer> AccountFlow::list_computers() {
  auto handle = account_handle();
  if (!handle) return {};
  std::optional<std::vector<Seen>> seen;
  if (auto session = load_session_token(*store_)) {
    const WipedText token(std::move(*session));
    auto fetched = service_->list_computers(token.text());
    if (fetched) {
      listing_.with([&](std::optional<ListingCache>& cache) { cache = ListingCache{*fetched, clock_->now()}; });
      seen = std::move(*fetched);
    } else {
      seen = listing_.with([&](std::optional<ListingCache>& cache) { return fresh_listing(cache, clock_->now()); });
    }
  }
  return list_account_computers((*handle)->log(), seen, identity_.sign_key());
}

std::vector<JoinRequest> AccountFlow::join_requests() {
  return flow_.with([](FlowState& state) { return state.join_requests; });
}

ServiceResult<void> AccountFlow::confirm(const Key32& responder) {
  return run_turn([&](FlowTurn& turn) { return confirm_responder(turn, responder); });
}

ServiceResult<void> AccountFlow::allow(std::string_view id) {
  return run_turn([&](FlowTurn& turn) { return allow_request(turn, id); });
}

ServiceResult<void> AccountFlow::refuse(std::string_view id) {
  return run_turn([&](FlowTurn& turn) { return refuse_request(turn, id); });
}

FlowTurn AccountFlow::turn_context() {
  return FlowTurn{*service_, store_, identity_, name_, platform_, *clock_, flow_};
}

ServiceResult<std::shared_ptr<AccountHandle>> AccountFlow::account_handle() { return turn_context().account_handle(); }

ServiceResult<void> AccountFlow::post_removal(AccountHandle& handle, std::string_view token, const Key32& subject) {
  return turn_context().post_removal(handle, token, subject);
}

}  // namespace pavrel
