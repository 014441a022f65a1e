#pragma once
// Stands where a Viewing's portals are: each start makes portals with a
// thread of their own, as the real portals' thread, which keeps each window
// and host name it is asked to open; their end closes every "portal" and
// joins that thread. The test reads what was opened and how many portals
// are still up.

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/app/viewing.hpp"

namespace pavrel::app::testing {

class RecordingPortals {
 public:
  // For ViewingParts::start_portals; a start the system has no thread for
  // gives its words and counts for nothing.
  [[nodiscard]] std::function<std::expected<std::unique_ptr<ViewingPortals>, std::string>()> starter();

  // Every window asked for, with its host's name, in order, across starts.
  [[nodiscard]] std::vector<std::pair<RemoteWindow, std::string>> opened() const;
  // Portals started, and those whose end has not yet joined their thread.
  [[nodiscard]] std::size_t started() const;
  [[nodiscard]] std::size_t running() const;
  // Windows opened on portals that are still running.
  [[nodiscard]] std::size_t open_windows() const;

  struct Calls {
    mutable std::mutex mutex;
    std::vector<std::pair<RemoteWindow, std::string>> opened;
    std::size_t started = 0;
    std::size_t running = 0;
    std::size_t open_windows = 0;
  };

 private:
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
};

}  // namespace pavrel::app::testing
