#include "pavrel/testing/app/recording_portals.hpp"

#include <thread>

#include "pavrel/base/queue.hpp"
#include "pavrel/base/thread.hpp"

namespace pavrel::app::testing {
namespace {

// The windows stay recorded in the caller's order; the thread stands for
// the portals' thread, which lives until the portals end.
class ThreadedPortals final : public ViewingPortals {
 public:
  ThreadedPortals(std::shared_ptr<RecordingPortals::Calls> calls, Sender<int> requests, std::thread thread)
      : calls_(std::move(calls)), requests_(std::move(requests)), thread_(std::move(thread)) {
    std::lock_guard held(calls_->mutex);
    ++calls_->started;
    ++calls_->running;
  }

  ~ThreadedPortals() override {
    requests_.reset();
    thread_.join();
    // Its end closes its portals.
    std::lock_guard held(calls_->mutex);
    --calls_->running;
    calls_->open_windows -= windows_;
  }

  void open_at_cursor(const std::shared_ptr<ViewerLink>&, const RemoteWindow& window,
                      const std::string& host) override {
    std::lock_guard held(calls_->mutex);
    calls_->opened.emplace_back(window, host);
    ++calls_->open_windows;
    ++windows_;
    requests_->send(1);
  }

 private:
  std::shared_ptr<RecordingPortals::Calls> calls_;
  std::optional<Sender<int>> requests_;
  std::thread thread_;
  std::size_t windows_ = 0;
};

}  // namespace

std::function<std::expected<std::unique_ptr<ViewingPortals>, std::string>()> RecordingPortals::starter() {
  return [calls = calls_]() -> std::expected<std::unique_ptr<ViewingPortals>, std::string> {
    auto [sender, receiver] = make_channel<int>();
    // As the real portals' thread: the system may have none for it.
    auto thread = try_start_thread([](Receiver<int> requests) {
      while (requests.recv()) {
      }
    }, std::move(receiver));
    if (!thread) return std::unexpected(thread.error().message());
    return std::make_unique<ThreadedPortals>(calls, std::move(sender), std::move(*thread));
  };
}

std::vector<std::pair<RemoteWindow, std::string>> RecordingPortals::opened() const {
  std::lock_guard held(calls_->mutex);
  return calls_->opened;
}

std::size_t RecordingPortals::started() const {
  std::lock_guard held(calls_->mutex);
  return calls_->started;
}

std::size_t RecordingPortals::running() const {
  std::lock_guard held(calls_->mutex);
  return calls_->running;
}

std::size_t RecordingPortals::open_windows() const {
  std::lock_guard held(calls_->mutex);
  return calls_->open_windows;
}

}  // namespace pavrel::app::testing
