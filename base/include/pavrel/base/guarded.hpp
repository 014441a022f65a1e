#pragma once
// A value behind a mutex that is known by a short label. A holder that fails
// while holding it (an exception unwinding through the lock) leaves the value
// in an unknown state; rather than let another thread see it, the program
// ends with the label as its message.

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace pavrel {

// Ends the program naming the lock whose holder failed.
[[noreturn]] void lock_holder_failed(std::string_view label) noexcept;

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    T* operator->() { return &owner_->value_; }
    T& operator*() { return owner_->value_; }
    // For waits on a condition variable that belongs to this lock.
    std::unique_lock<std::mutex>& native() { return lock_; }
    // Lets go before the end of the scope, e.g. before calling out.
    void unlock() { lock_.unlock(); }
    Lock(Lock&&) noexcept = default;
    ~Lock() noexcept {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) lock_holder_failed(owner_->label_);
    }

   private:
    friend class Guarded;
    explicit Lock(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
    Lock(Guarded& owner, std::unique_lock<std::mutex> held)
        : owner_(&owner), lock_(std::move(held)), exceptions_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  template <class... Args>
  explicit Guarded(std::string_view label, Args&&... args) : label_(label), value_(std::forward<Args>(args)...) {}

  Lock lock() { return Lock(*this); }
  // The lock if no one holds it now, else nothing: for a caller that must
  // not wait behind another holder.
  std::optional<Lock> try_lock() {
    std::unique_lock<std::mutex> held(mutex_, std::try_to_lock);
    if (!held.owns_lock()) return std::nullopt;
    return Lock(*this, std::move(held));
  }

  // Runs f on the value under the lock and returns what it returns.
  template <class F>
  decltype(auto) with(F&& f) {
    Lock held = lock();
    return std::forward<F>(f)(*held);
  }

  [[nodiscard]] std::string_view label() const { return label_; }

 private:
  std::string_view label_;
  std::mutex mutex_;
  T value_;
};

}  // namespace pavrel
