#pragma once
// Stands where the portals open a window at the pointer: keeps each window
// and host name it was given, for the test to read.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/core/viewer/link/viewer_link.hpp"

namespace pavrel::app::testing {

class RecordingOpener {
 public:
  using Part = std::function<void(const std::shared_ptr<ViewerLink>&, const RemoteWindow&, const std::string&)>;

  // For ViewingParts::open_at_cursor.
  [[nodiscard]] Part part() {
    return [calls = calls_](const std::shared_ptr<ViewerLink>&, const RemoteWindow& window, const std::string& host) {
      std::lock_guard held(calls->mutex);
      calls->opened.emplace_back(window, host);
    };
  }
  [[nodiscard]] std::vector<std::pair<RemoteWindow, std::string>> opened() const {
    std::lock_guard held(calls_->mutex);
    return calls_->opened;
  }

 private:
  struct Calls {
    std::mutex mutex;
    std::vector<std::pair<RemoteWindow, std::string>> opened;
  };
  std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
};

}  // namespace pavrel::app::testing
