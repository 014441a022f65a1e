#pragma once
// The local network's browse for the app's rows: a real DiscoveryState fed
// browse and resolve records by the test, as the DNS client's callbacks feed
// it in the program. Resolve requests are recorded instead of sent; the
// test answers them (or answers unasked, as a host that moved does).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/app/viewing.hpp"
#include "pavrel/base/clock.hpp"
#include "pavrel/core/channel/address.hpp"
#include "pavrel/windows/discovery_state.hpp"

namespace pavrel::app::testing {

using TxtRecord = std::vector<std::pair<std::string, std::string>>;

class DiscoveryDouble {
 public:
  // The clock the state's "asked less than two seconds ago" rule reads.
  explicit DiscoveryDouble(std::shared_ptr<const Clock> clock = system_clock());

  // For ViewingParts::start_discovery: each start makes a new state for
  // the tag and machine id given; the double feeds the latest.
  [[nodiscard]] std::function<std::unique_ptr<ViewingDiscovery>(const std::string&, const std::string&)> starter();

  // A browse answer announces the instance ("Desk._pavrel._tcp.local"); when
  // it is new, its resolve request goes out and is answered with the host
  // text, port and TXT entries.
  void announce(const std::string& instance, const Address& at, const TxtRecord& txt);
  // A resolve answer for the instance, asked for or not.
  void answer(const std::string& instance, const Address& at, const TxtRecord& txt);
  // A browse answer with the instance's goodbye.
  void withdraw(const std::string& instance);

  // The instance names of the resolve requests that went out, in order.
  [[nodiscard]] std::vector<std::string> requests() const;
  // How often the browse was asked to resolve its hosts again.
  [[nodiscard]] std::size_t resolve_again_calls() const;
  // The tag and machine id of every start, in order.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> starts() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace pavrel::app::testing
