#pragma once
// Where the relay client gets its tickets: the app answers over its account
// flow. A call blocks while the account service is asked, so the relay
// client makes it on a worker thread.

#include "pavrel/core/account/service/account_service.hpp"

namespace pavrel {

class WebTicketSource {
 public:
  virtual ~WebTicketSource() = default;
  // A fresh ticket for one connection to the relay.
  virtual ServiceResult<Ticket> ticket(const TicketRequest& request) = 0;
};

}  // namespace pavrel
