#include "pavrel/testing/scripted_thread_starts.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>

#include "pavrel/base/thread.hpp"

namespace pavrel::testing {

class ScriptedThreadStarts::Hook final : public ThreadStartHook {
 public:
  Hook(Starters starters, std::thread::id owner) : starters_(starters), owner_(owner) {}

  std::optional<IoError> refusal() override {
    std::optional<IoError> answer;
    // Taken without copying the function: the thread may be one that a
    // test has armed to meet its next allocation refused.
    std::shared_ptr<const std::function<void(std::size_t)>> look;
    std::size_t index = 0;
    {
      std::lock_guard lock(mutex_);
      const bool own = std::this_thread::get_id() == owner_;
      if (own == (starters_ == Starters::this_thread)) {
        index = starts_++;
        look = look_;
        bool refuse = false;
        if (refuse_after_) {
          if (*refuse_after_ == 0) {
            refuse = true;
            refuse_after_.reset();
          } else {
            --*refuse_after_;
          }
        }
        if (every_ != 0 && ++since_refused_ == every_) refuse = true;
        if (refuse) {
          since_refused_ = 0;
          ++refused_;
          answer = ScriptedThreadStarts::refusal();
        }
      }
      if (!answer) ++running_;
    }
    if (look) (*look)(index);
    return answer;
  }

  void on_look(std::function<void(std::size_t)> look) {
    std::lock_guard lock(mutex_);
    look_ = look ? std::make_shared<const std::function<void(std::size_t)>>(std::move(look)) : nullptr;
  }

  void ended() noexcept override {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }

  void refuse_next(std::size_t after) {
    std::lock_guard lock(mutex_);
    refuse_after_ = after;
  }
  void refuse_every(std::size_t n) {
    std::lock_guard lock(mutex_);
    every_ = n;
    since_refused_ = 0;
  }
  std::size_t starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
  }
  std::size_t refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
  }
  std::size_t running() const {
    std::lock_guard lock(mutex_);
    return running_;
  }
  bool wait_running(std::size_t n) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return running_ == n; });
  }

 private:
  const Starters starters_;
  const std::thread::id owner_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::shared_ptr<const std::function<void(std::size_t)>> look_;
  std::optional<std::size_t> refuse_after_;
  std::size_t every_ = 0;
  std::size_t since_refused_ = 0;
  std::size_t starts_ = 0;
  std::size_t refused_ = 0;
  std::size_t running_ = 0;
};

ScriptedThreadStarts::ScriptedThreadStarts(Starters starters)
    : hook_(std::make_shared<Hook>(starters, std::this_thread::get_id())) {
  set_thread_start_hook(hook_);
}

ScriptedThreadStarts::~ScriptedThreadStarts() { set_thread_start_hook(nullptr); }

void ScriptedThreadStarts::refuse_next(std::size_t after) { hook_->refuse_next(after); }
void ScriptedThreadStarts::refuse_every(std::size_t n) { hook_->refuse_every(n); }
void ScriptedThreadStarts::on_look(std::function<void(std::size_t look)> look) { hook_->on_look(std::move(look)); }
std::size_t ScriptedThreadStarts::starts() const { return hook_->starts(); }
std::size_t ScriptedThreadStarts::refused() const { return hook_->refused(); }
std::size_t ScriptedThreadStarts::running() const { return hook_->running(); }
bool ScriptedThreadStarts::wait_running(std::size_t n) const { return hook_->wait_running(n); }

IoError ScriptedThreadStarts::refusal() {
  const std::error_code code = std::make_error_code(std::errc::resource_unavailable_try_again);
  return IoError{IoKind::Other, code.message(), code.value()};
}

}  // namespace pavrel::testing
