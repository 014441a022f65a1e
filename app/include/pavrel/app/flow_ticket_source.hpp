#pragma once
// The relay client's ticket source over the account flow: each request goes
// to AccountFlow::web_ticket unchanged and its answer, ticket or failure,
// comes back as it is.

#include <memory>
#include <utility>

#include "pavrel/core/account/flow/account_flow.hpp"
#include "pavrel/core/relay/web_ticket_source.hpp"

namespace pavrel::app {

class FlowTicketSource final : public WebTicketSource {
 public:
  explicit FlowTicketSource(std::shared_ptr<AccountFlow> flow) : flow_(std::move(flow)) {}
  ServiceResult<Ticket> ticket(const TicketRequest& request) override { return flow_->web_ticket(request); }

 private:
  std::shared_ptr<AccountFlow> flow_;
};

}  // namespace pavrel::app
