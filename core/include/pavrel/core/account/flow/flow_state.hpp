#pragma once
// Everything under "the flow" and its parts: the stage with what each stage
// holds, this computer's own request to join, the requests it can answer,
// a reset asked for; the state as the store holds it; and the two answers
// that every step of the flow and its rounds share.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pavrel/base/tagged_variant.hpp"
#include "pavrel/core/account/flow/under_way.hpp"
#include "pavrel/core/account/secret_store.hpp"
#include "pavrel/core/account/service/service_error.hpp"
#include "pavrel/core/account/service/service_records.hpp"
#include "pavrel/proto/account_entry.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/account_log.hpp"
#include "pavrel/proto/device_identity.hpp"

namespace pavrel {

// One account member answering this computer's own join request, with the
// code as shown once it can be derived.
struct Answer {
  Member responder;
  std::optional<std::string> code;
  bool operator==(const Answer&) const = default;
};

// This computer's own request to join, while it waits to be let in.
struct OwnJoin {
  std::string request;
  std::vector<Answer> answers;
  std::vector<Key32> confirmed;  // in the order of confirmation
  std::vector<Entry> entries;    // the account's log as last fetched
  std::map<Key32, Pin> pins;     // by the responder's signing key
};

// An account reset that is asked for.
struct PendingReset {
  Requester requested_by;
  std::uint64_t due = 0;  // seconds since 1970
  bool operator==(const PendingReset&) const = default;
};

// Another computer's request to join that this computer can answer.
struct JoinRequest {
  std::string id;
  Member newcomer;
  std::optional<std::string> code;
  bool operator==(const JoinRequest&) const = default;
};

// Orders texts byte by byte, a shorter text that starts a longer one first.
struct ByteOrder {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

struct FlowStageKinds {
  struct SignedOut {
    std::optional<std::string> note;
  };
  struct CodeSent {
    std::string email;
  };
  struct Waiting {};
  struct OnAccount {
    std::shared_ptr<AccountHandle> handle;
  };
  using Variant = std::variant<SignedOut, CodeSent, Waiting, OnAccount>;
};
// Where the flow stands, with what each stage holds.
struct FlowStage : TaggedVariant<FlowStageKinds> {
  using TaggedVariant::TaggedVariant;
};

// Everything under "the flow".
struct FlowState {
  FlowStage stage = FlowStage::SignedOut{};
  std::vector<JoinRequest> join_requests;
  std::optional<OwnJoin> own_join;
  std::optional<PendingReset> pending_reset;
  std::map<std::string, Answering, ByteOrder> answering;
  bool marketing = false;
  bool reset_asked = false;
};

// The flow's state as the store holds it, for this computer's identity.
FlowState load_flow_state(const std::shared_ptr<SecretStore>& store, const DeviceIdentity& identity);

// A step or round that its stage does not allow: Refused, 409,
// "out-of-order", with the sentence for the user.
ServiceError out_of_order_error(std::string message);

// The log, when this computer's Noise key is a member of it.
std::optional<AccountLog> log_with_this_computer(const DeviceIdentity& identity, std::optional<AccountLog> log);

}  // namespace pavrel
