#pragma once
// A portal window for tests: counts the posts it gets, can refuse them, and
// lets a test wait for a number of picture posts.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "pavrel/core/viewer/pipeline/portal_window_sink.hpp"

namespace pavrel::testing {

class RecordingWindowSink final : public PortalWindowSink {
 public:
  bool post_picture_ready() override {
    bool accepted = false;
    {
      std::lock_guard held(mutex_);
      ++pictures_;
      accepted = !refusing_;
    }
    changed_.notify_all();
    return accepted;
  }
  bool post_items_queued() override {
    bool accepted = false;
    {
      std::lock_guard held(mutex_);
      ++items_;
      accepted = !refusing_;
    }
    changed_.notify_all();
    return accepted;
  }
  // Later posts are counted and answered as failed.
  void refuse() {
    std::lock_guard held(mutex_);
    refusing_ = true;
  }
  [[nodiscard]] std::size_t picture_posts() const {
    std::lock_guard held(mutex_);
    return pictures_;
  }
  [[nodiscard]] std::size_t item_posts() const {
    std::lock_guard held(mutex_);
    return items_;
  }
  bool wait_for_item_posts(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, limit, [&] { return items_ >= count; });
  }
  bool wait_for_picture_posts(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock held(mutex_);
    return changed_.wait_for(held, limit, [&] { return pictures_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t pictures_ = 0;
  std::size_t items_ = 0;
  bool refusing_ = false;
};

}  // namespace pavrel::testing
