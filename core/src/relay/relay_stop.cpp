// The relay client's stop signal.

#include "relay/relay_stop.hpp"

#include <utility>

#include <boost/asio/io_context.hpp>

namespace pavrel::relay {

void StopSignal::set() {
  auto held = state_.lock();
  held->stopped = true;
  if (held->io != nullptr) {
    held->io->stop();
  }
}

void StopSignal::attach(boost::asio::io_context& context) {
  auto held = state_.lock();
  held->io = &context;
  if (held->stopped) {
    held->io->stop();
  }
}

void StopSignal::detach() { state_.lock()->io = nullptr; }

}  // namespace pavrel::relay
