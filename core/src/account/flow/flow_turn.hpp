#pragma once
// What one turn of the account flow works with: the service, the store,
// this computer's identity and "the flow", and the steps that the rounds
// and the flow's own steps share inside a turn. AccountFlow makes one for
// each turn; nothing outside the flow's units sees it.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/account/flow/flow_state.hpp"
#include "pavrel/core/account/secret_store.hpp"
#include "pavrel/core/account/service/account_service.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace pavrel {

// A failure that ends a round at once: the service out of reach, or the
// session gone.
bool ends_round(const ServiceError& error);

class FlowTurn {
 public:
  AccountService& service;
  const std::shared_ptr<SecretStore>& store;
  const DeviceIdentity& identity;
  const std::string& name;
  const std::string& platform;
  const Clock& clock;
  Guarded<FlowState>& flow;

  // Whole seconds since 1970 from the flow's clock.
  [[nodiscard]] std::uint64_t unix_time_now() const { return clock.unix_seconds(); }

  // Signs out at the service (its answer ignored), forgets the session and
  // clears what the flow held for the account.
  void sign_out_with_note(std::optional<std::string> note);
  // A new reference to the handle of the account, or a refusal.
  ServiceResult<std::shared_ptr<AccountHandle>> account_handle();
  // Posts a signed remove entry for `subject`, once more after a Stale
  // answer and a fetch of what the log missed.
  ServiceResult<void> post_removal(AccountHandle& handle, std::string_view token, const Key32& subject);
  // Signs an entry on the current log with `sign` and posts it; after one
  // Stale answer the log is brought up to date and the entry signed again.
  ServiceResult<void> post_entry(AccountHandle& handle, std::string_view token,
                                 const std::function<Entry(const AccountLog&)>& sign);

  // Joining, right after sign-in and while waiting without a request: found
  // the account, take it back, or ask to join.
  ServiceResult<void> join_or_start_account(std::string_view token);
  // The log when it is one this computer founded and may take back.
  std::optional<AccountLog> own_root_log(std::span<const Entry> entries);
  ServiceResult<void> accept_log(std::span<const Entry> entries);
  ServiceResult<void> adopt_log(const AccountLog& log, std::span<const Entry> entries);
};

}  // namespace pavrel
