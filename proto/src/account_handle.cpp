#include "pavrel/proto/account_handle.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

namespace pavrel {
namespace {

// A held mutex that knows its label. A holder that fails while holding it
// (an exception unwinding through the lock) would leave the account state
// half-changed; rather than let another thread see it, the program ends with
// the label as its message.
class Held {
 public:
  Held(std::mutex& mutex, std::string_view label)
      : lock_(mutex), label_(label), exceptions_(std::uncaught_exceptions()) {}
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) {
      std::fprintf(stderr, "%.*s\n", static_cast<int>(label_.size()), label_.data());
      std::fflush(stderr);
      std::abort();
    }
  }
  void unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  std::string_view label_;
  int exceptions_;
};

constexpr std::string_view kLogLock = "the log";
constexpr std::string_view kConfirmedLock = "confirmed";
constexpr std::string_view kListenersLock = "listeners";

}  // namespace

std::shared_ptr<AccountHandle> AccountHandle::create(DeviceIdentity identity, AccountLog log,
                                                     std::optional<Hash32> confirmed, LogSink log_sink,
                                                     HeadSink head_sink) {
  return std::shared_ptr<AccountHandle>(new AccountHandle(std::move(identity), std::move(log), confirmed,
                                                          std::move(log_sink), std::move(head_sink)));
}

AccountHandle::AccountHandle(DeviceIdentity identity, AccountLog log, std::optional<Hash32> confirmed,
                             LogSink log_sink, HeadSink head_sink)
    : identity_(std::move(identity)),
      log_sink_(std::move(log_sink)),
      head_sink_(std::move(head_sink)),
      log_(std::move(log)),
      confirmed_(confirmed) {}

AccountLog AccountHandle::log() const {
  Held held(log_mutex_, kLogLock);
  return log_;
}

std::vector<Entry> AccountHandle::entries() const {
  Held held(log_mutex_, kLogLock);
  return log_.entries();
}

bool AccountHandle::is_member(const Key32& noise_key) const {
  Held held(log_mutex_, kLogLock);
  return log_.is_member(noise_key);
}

std::optional<std::string> AccountHandle::member_platform(const Key32& noise_key) const {
  Held held(log_mutex_, kLogLock);
  for (const Member& member : log_.member_list()) {
    if (member.noise == noise_key) return member.platform;
  }
  return std::nullopt;
}

std::string AccountHandle::account_tag() const {
  Held held(log_mutex_, kLogLock);
  return log_.empty() ? pavrel::account_tag("") : pavrel::account_tag(log_.entries().front().account);
}

std::optional<Hash32> AccountHandle::confirmed_head() const {
  Held held(confirmed_mutex_, kConfirmedLock);
  return confirmed_;
}

MergeOutcome AccountHandle::merge(std::span<const Entry> received, bool from_root) {
  Held log_held(log_mutex_, kLogLock);
  const std::optional<Hash32> confirmed = confirmed_head();
  LogMerge result = log_.merge(confirmed, received, from_root);
  const MergeOutcome outcome{result.kind, result.count};
  if (result.kind == MergeKind::OtherRoot || result.kind == MergeKind::Invalid) return outcome;
  if (result.log) {
    log_ = std::move(*result.log);
    if (log_sink_) log_sink_(log_);
  }
  const Hash32 head = log_.head();
  log_held.unlock();

  bool newly_confirmed = false;
  {
    Held held(confirmed_mutex_, kConfirmedLock);
    if (!confirmed_ || *confirmed_ != head) {
      confirmed_ = head;
      newly_confirmed = true;
    }
  }
  if (newly_confirmed && head_sink_) head_sink_(head);

  if (outcome.kind == MergeKind::Extends || outcome.kind == MergeKind::Diverges) notify_listeners();
  return outcome;
}

std::size_t AccountHandle::absorb(std::span<const Entry> received) {
  Held log_held(log_mutex_, kLogLock);
  const std::size_t added = log_.absorb(received);
  if (added == 0) return 0;
  if (log_sink_) log_sink_(log_);
  log_held.unlock();
  notify_listeners();
  return added;
}

void AccountHandle::add_listener(const std::shared_ptr<LogListener>& listener) {
  Held held(listeners_mutex_, kListenersLock);
  std::erase_if(listeners_, [](const std::weak_ptr<LogListener>& weak) { return weak.expired(); });
  listeners_.push_back(listener);
}

void AccountHandle::notify_listeners() {
  std::vector<std::weak_ptr<LogListener>> listeners;
  {
    Held held(listeners_mutex_, kListenersLock);
    listeners = listeners_;
  }
  for (const std::weak_ptr<LogListener>& weak : listeners) {
    // The strong reference lives only for the call, so an owner that lets go
    // meanwhile ends the listener right after it returns.
    if (std::shared_ptr<LogListener> listener = weak.lock(); listener && *listener) (*listener)();
  }
}

}  // namespace pavrel
