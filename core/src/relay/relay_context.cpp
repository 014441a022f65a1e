// The relay client's ticket calls, made on its small pool of blocking
// workers and handed back to the runtime.

#include "relay/relay_context.hpp"

#include <optional>

namespace pavrel::relay {

asio::awaitable<ServiceResult<Ticket>> fetch_ticket(RelayContext& context) {
  struct Call {
    std::shared_ptr<Latch> done;
    std::optional<ServiceResult<Ticket>> result;
  };
  auto call = std::make_shared<Call>(Call{make_latch(context.io->get_executor()), std::nullopt});
  asio::post(*context.pool, [call, source = context.source, executor = context.io->get_executor()] {
    ServiceResult<Ticket> result = std::unexpected(ServiceError::unreachable());
    try {
      result = source->ticket(TicketRequest{});
    } catch (...) {
      result = std::unexpected(ServiceError::unreachable());
    }
    asio::post(executor, [call, result = std::move(result)]() mutable {
      call->result = std::move(result);
      release(*call->done);
    });
  });
  co_await wait_for(call->done);
  if (!call->result) {
    co_return std::unexpected(ServiceError::unreachable());
  }
  co_return std::move(*call->result);
}

}  // namespace pavrel::relay
