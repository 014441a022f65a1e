#pragma once
// The one object through which this computer gets onto the account and
// leaves it: signed out, a code sent to an address, waiting to be let in,
// on the account. Steps (from the app's page commands) and ticks (from its
// worker loop) run one at a time inside AccountFlow::run_turn, which first
// reloads the flow when the store changed under it and afterwards saves what
// is under way when that changed.
//
// Locks: "the turn" admits one step or tick and is held through its service
// calls; inside it "seen" and "the flow" are each taken alone and briefly,
// never across a service call or a store call, so AccountFlow::stage never
// waits for the network.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/account/flow/address_report.hpp"
#include "pavrel/core/account/flow/flow_state.hpp"
#include "pavrel/core/account/flow/listed_computer.hpp"
#include "pavrel/core/account/flow/listing_cache.hpp"
#include "pavrel/core/account/flow/under_way.hpp"
#include "pavrel/core/account/secret_store.hpp"
#include "pavrel/core/account/service/account_service.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace pavrel {

struct AccountStageKinds {
  struct SignedOut {
    std::optional<std::string> note;
    bool operator==(const SignedOut&) const = default;
  };
  struct CodeSent {
    std::string email;
    bool operator==(const CodeSent&) const = default;
  };
  struct Waiting {
    std::vector<Answer> answers;
    bool operator==(const Waiting&) const = default;
  };
  struct OnAccount {
    std::shared_ptr<AccountHandle> handle;
    bool operator==(const OnAccount&) const = default;
  };
  using Variant = std::variant<SignedOut, CodeSent, Waiting, OnAccount>;
};
// The copy of the stage that the app reads.
struct AccountStage : TaggedVariant<AccountStageKinds> {
  using TaggedVariant::TaggedVariant;
};

// What the flow last saw in the store.
struct StoredSnapshot {
  std::optional<std::string> session;
  std::optional<Hash32> head;  // of the stored device log
  UnderWay under_way;
  bool operator==(const StoredSnapshot&) const = default;
};

// What the store holds now; never fails (what cannot be read is missing).
StoredSnapshot read_stored_snapshot(SecretStore& store);

// The line of the code-sent stage.
std::string code_sent_line(std::string_view email);

// What one turn works with; the flow's own units hold it.
class FlowTurn;

class AccountFlow {
 public:
  // Loads or creates the device key and the flow's state; the store's error
  // (or "the device key is damaged") when the key cannot be had. Time is
  // read from the clock.
  static std::expected<std::shared_ptr<AccountFlow>, StoreError> create(
      std::shared_ptr<AccountService> service, std::shared_ptr<SecretStore> store, std::string name,
      std::string platform, std::shared_ptr<const Clock> clock = system_clock());

  AccountFlow(const AccountFlow&) = delete;
  AccountFlow& operator=(const AccountFlow&) = delete;

  // Read under "the flow" alone: never waits for a step or the network.
  [[nodiscard]] AccountStage stage();
  [[nodiscard]] std::optional<PendingReset> pending_reset();

  // One round with the service.
  ServiceResult<void> tick();

  // The steps.
  ServiceResult<void> send_code(std::string_view email, bool marketing);
  ServiceResult<void> enter_code(std::string_view code);
  ServiceResult<void> cancel();
  ServiceResult<void> sign_out();

  // A new reference to the handle of the account, or a refusal.
  ServiceResult<std::shared_ptr<AccountHandle>> account_handle();
  // Posts a signed remove entry for `subject`, once more after a Stale
  // answer and a fetch of what the log missed.
  ServiceResult<void> post_removal(AccountHandle& handle, std::string_view token, const Key32& subject);

  // While this computer's own request to join waits: "confirm" the code a
  // responder shows.
  ServiceResult<void> confirm(const Key32& responder);

  // On the account, the steps on another computer's request.
  ServiceResult<void> allow(std::string_view id);
  ServiceResult<void> refuse(std::string_view id);
  // Read under "the flow" alone, as the last round or step left it.
  [[nodiscard]] std::vector<JoinRequest> join_requests();

  // The record of what is under way; call with "the flow" held.
  static UnderWay under_way_record(const FlowState& state);

  // Whole seconds since 1970 from the flow's clock.
  [[nodiscard]] std::uint64_t unix_time_now() const { return clock_->unix_seconds(); }
  [[nodiscard]] const DeviceIdentity& identity() const { return identity_; }

  void set_web(bool web) { web_.store(web); }
  void set_awake(bool awake) { awake_.store(awake); }

  // Keeping the account in order, as steps: a waiting computer that nobody
  // can let in makes itself the root of a fresh log (at once when it is
  // alone, else after a notice period the others can use to stop it);
  // stopping a reset; taking a computer off the account.
  ServiceResult<void> start_again();
  ServiceResult<void> cancel_reset();
  ServiceResult<void> remove_computer(const Key32& sign);

  // Outside "the turn", so that they answer while a step waits on the
  // service. A ticket for the web relay, the request passed on unchanged.
  ServiceResult<Ticket> web_ticket(const TicketRequest& request);
  // Tells the service where this computer listens (no port and no hosts
  // while it does not share); an unchanged report is not sent again within
  // kReportRepeatSeconds, nor ever without a port. Holds "reported"
  // across the service call, so reports never overlap.
  ServiceResult<void> report_reach(std::optional<std::uint16_t> port, const std::vector<std::string>& hosts);
  // The account's computers with what the service last saw of each; through
  // an outage the last list fetched serves for kListingLifetime. Never fails.
  std::vector<ListedComputer> list_computers();

 private:
  struct Turn {
    // The last save of what is under way failed: the next turn writes it
    // even when it changes nothing, so that a restart never resumes from an
    // older record.
    bool unsaved = false;
  };

  AccountFlow(std::shared_ptr<AccountService> service, std::shared_ptr<SecretStore> store, std::string name,
              std::string platform, std::shared_ptr<const Clock> clock, DeviceIdentity identity, FlowState state,
              StoredSnapshot seen);

  // The frame of every step and tick: the work runs with the turn's context.
  ServiceResult<void> run_turn(const std::function<ServiceResult<void>(FlowTurn&)>& work);
  // What a turn's work and its rounds reach.
  FlowTurn turn_context();

  const std::string name_;
  const std::string platform_;
  const std::shared_ptr<AccountService> service_;
  const std::shared_ptr<SecretStore> store_;
  const std::shared_ptr<const Clock> clock_;
  const DeviceIdentity identity_;
  Guarded<FlowState> flow_{"the flow"};
  Guarded<StoredSnapshot> seen_{"seen"};
  Guarded<Turn> turn_{"the turn"};
  std::atomic<bool> web_{false};
  std::atomic<bool> awake_{false};
  Guarded<std::optional<AddressReport>> reported_{"reported"};
  Guarded<std::optional<ListingCache>> listing_{"listing"};
};

}  // namespace pavrel
