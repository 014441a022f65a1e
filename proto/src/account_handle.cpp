#include "pavrel/proto/account_handle.hpp"


namespace pavrel {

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
      log_("the log", std::move(log)),
      confirmed_("confirmed", confirmed) {}

AccountLog AccountHandle::log() const { return *log_.lock(); }

std::vector<Entry> AccountHandle::entries() const {
  return log_.lock()->entries();
}

bool AccountHandle::is_member(const Key32& noise_key) const {
  return log_.lock()->is_member(noise_key);
}

std::optional<std::string> AccountHandle::member_platform(const Key32& noise_key) const {
  auto log = log_.lock();
  for (const Member& member : log->member_list()) {
    if (member.noise == noise_key) return member.platform;
  }
  return std::nullopt;
}

std::string AccountHandle::account_tag() const {
  auto log = log_.lock();
  return log->empty() ? pavrel::account_tag("") : pavrel::account_tag(log->entries().front().account);
}

std::optional<Hash32> AccountHandle::confirmed_head() const {
  return *confirmed_.lock();
}

MergeOutcome AccountHandle::merge(std::span<const Entry> received, bool from_root) {
  auto log = log_.lock();
  const std::optional<Hash32> confirmed = confirmed_head();
  LogMerge result = log->merge(confirmed, received, from_root);
  const MergeOutcome outcome{result.kind, result.count};
  if (result.kind == MergeKind::OtherRoot || result.kind == MergeKind::Invalid) return outcome;
  if (result.log) {
    *log = std::move(*result.log);
    if (log_sink_) log_sink_(*log);
  }
  const Hash32 head = log->head();
  log.unlock();

  bool newly_confirmed = false;
  {
    auto held = confirmed_.lock();
    if (!*held || **held != head) {
      *held = head;
      newly_confirmed = true;
    }
  }
  if (newly_confirmed && head_sink_) head_sink_(head);

  if (outcome.kind == MergeKind::Extends || outcome.kind == MergeKind::Diverges) notify_listeners();
  return outcome;
}

std::size_t AccountHandle::absorb(std::span<const Entry> received) {
  auto log = log_.lock();
  const std::size_t added = log->absorb(received);
  if (added == 0) return 0;
  if (log_sink_) log_sink_(*log);
  log.unlock();
  notify_listeners();
  return added;
}

void AccountHandle::add_listener(const std::shared_ptr<LogListener>& listener) {
  auto held = listeners_.lock();
  std::erase_if(*held, [](const std::weak_ptr<LogListener>& weak) { return weak.expired(); });
  held->push_back(listener);
}

void AccountHandle::notify_listeners() {
  const std::vector<std::weak_ptr<LogListener>> listeners = *listeners_.lock();
  for (const std::weak_ptr<LogListener>& weak : listeners) {
    // The strong reference lives only for the call, so an owner that lets go
    // meanwhile ends the listener right after it returns.
    if (std::shared_ptr<LogListener> listener = weak.lock(); listener && *listener) (*listener)();
  }
}

}  // namespace pavrel
