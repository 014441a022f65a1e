#pragma once
// A capture pool whose pictures are scripted: each with its arrival time on
// a manual clock, content size, texture size, row pitch and bytes, or a
// failure. It records when it was polled, what it re-made, which pictures
// were mapped and released, and when it was started and closed.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/windows/capture_loop.hpp"

namespace pavrel::win::testing {

struct ScriptedPicture {
  int id = 0;
  std::chrono::nanoseconds arrives{0};
  ContentSize content{4, 2};
  std::uint32_t width = 4;  // the texture's
  std::uint32_t height = 2;
  std::uint32_t row_pitch = 16;
  Bytes bytes{};  // empty: filled with each byte its own offset
  std::optional<std::string> content_error{};
  std::optional<std::string> map_error{};
};

struct PoolRecord {
  std::vector<std::chrono::nanoseconds> polls;  // clock time of each poll that found nothing new queued
  std::vector<ContentSize> recreated;
  std::vector<int> mapped;
  std::vector<int> released;
  std::vector<std::string> own_order;
  // "start", "close" and "gone" in order; a test may point it at another
  // log (the power calls') to see both in one order.
  std::vector<std::string>* order = &own_order;
};

class ScriptedPool final : public CapturePool {
 public:
  ScriptedPool(const ManualClock& clock, std::shared_ptr<PoolRecord> record)
      : clock_(&clock), record_(std::move(record)) {}
  ~ScriptedPool() override { record_->order->push_back("gone"); }

  std::deque<ScriptedPicture> queue;
  bool is_closed = false;
  // The window closes at this time on the clock.
  std::optional<std::chrono::nanoseconds> closes_at;
  std::optional<std::string> recreate_error;
  std::optional<std::string> start_error;

  [[nodiscard]] bool closed() const override {
    return is_closed || (closes_at && clock_->now().time_since_epoch() >= *closes_at);
  }

  std::unique_ptr<PooledPicture> try_next() override {
    const auto now = clock_->now().time_since_epoch();
    if (queue.empty() || queue.front().arrives > now) {
      record_->polls.push_back(now);
      return nullptr;
    }
    auto picture = std::make_unique<Picture>(std::move(queue.front()), record_);
    queue.pop_front();
    return picture;
  }

  PlatformResult<void> recreate(ContentSize size) override {
    record_->recreated.push_back(size);
    if (recreate_error) return std::unexpected(*recreate_error);
    return {};
  }

  PlatformResult<void> start() override {
    record_->order->push_back("start");
    if (start_error) return std::unexpected(*start_error);
    return {};
  }

  void close() override { record_->order->push_back("close"); }

 private:
  class Picture final : public PooledPicture {
   public:
    Picture(ScriptedPicture script, std::shared_ptr<PoolRecord> record)
        : script_(std::move(script)), record_(std::move(record)) {
      if (script_.bytes.empty()) {
        script_.bytes.resize(static_cast<std::size_t>(script_.row_pitch) * script_.height);
        for (std::size_t i = 0; i < script_.bytes.size(); ++i) script_.bytes[i] = static_cast<std::uint8_t>(i);
      }
    }
    ~Picture() override { record_->released.push_back(script_.id); }

    PlatformResult<ContentSize> content_size() override {
      if (script_.content_error) return std::unexpected(*script_.content_error);
      return script_.content;
    }
    PlatformResult<MappedPicture> map() override {
      if (script_.map_error) return std::unexpected(*script_.map_error);
      record_->mapped.push_back(script_.id);
      return MappedPicture{script_.bytes, script_.row_pitch, script_.width, script_.height};
    }

   private:
    ScriptedPicture script_;
    std::shared_ptr<PoolRecord> record_;
  };

  const ManualClock* clock_;
  std::shared_ptr<PoolRecord> record_;
};

}  // namespace pavrel::win::testing
