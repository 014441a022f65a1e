// One opening of a relay connection on a runtime of its own, closed again
// at once, for a caller that needs to see how the opening ended.

#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/ssl/context.hpp>

#include <optional>

#include "relay/clock_timers.hpp"
#include "relay/relay_connection.hpp"
#include "relay/relay_context.hpp"
#include "relay/relay_roots.hpp"
#include "pavrel/core/relay/relay_client.hpp"

namespace pavrel {

ConnResult<void> probe_relay_connection(const std::string& url, const std::string& ticket,
                                        RelayClientTestOptions test_options) {
  using namespace relay;
  try {
    asio::ssl::context tls(asio::ssl::context::tls_client);
    tls.set_verify_mode(asio::ssl::verify_peer);
    if (!load_roots(tls, test_options.trusted_certificate_pem)) {
      return std::unexpected(relay_unreachable());
    }
    // The timers go first, so that nothing is posted to a runtime gone.
    asio::io_context io(1);
    ClockTimers timers(test_options.clock ? test_options.clock : system_clock());
    RelayContext context{&io, nullptr, &tls, &timers, nullptr, tcp::endpoint{}, {}};
    std::optional<ConnResult<void>> result;
    const auto attempt = [&]() -> asio::awaitable<void> {
      auto opened = co_await connect_relay_socket(context, url, ticket, kWaitMessageLimit);
      if (!opened) {
        result = std::unexpected(std::move(opened.error()));
        co_return;
      }
      release_socket(**opened);
      result = ConnResult<void>{};
    };
    timers.start(io.get_executor());
    asio::co_spawn(io, attempt(), asio::detached);
    io.run();
    timers.halt();
    if (!result) {
      return std::unexpected(relay_unreachable());
    }
    return std::move(*result);
  } catch (...) {
    return std::unexpected(relay_unreachable());
  }
}

}  // namespace pavrel
