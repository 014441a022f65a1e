#include "pavrel/testing/app/discovery_double.hpp"

#include <mutex>
#include <span>

#include "pavrel/windows/utf16.hpp"

namespace pavrel::app::testing {

struct DiscoveryDouble::Shared {
  explicit Shared(std::shared_ptr<const Clock> c) : clock(std::move(c)) {}

  const std::shared_ptr<const Clock> clock;
  mutable std::mutex mutex;
  std::shared_ptr<win::DiscoveryState> state;
  std::vector<std::string> requests;
  std::size_t resolve_again_calls = 0;
  std::vector<std::pair<std::string, std::string>> starts;

  std::shared_ptr<win::DiscoveryState> current() const {
    std::lock_guard held(mutex);
    return state;
  }
  // What the DNS client's resolve call does here: the request is noted as
  // under way; the answer is the test's to give.
  void resolve(win::DiscoveryState& on, const std::string& name) {
    win::resolve_instance(on, name, [this](const std::string& asked) {
      std::lock_guard held(mutex);
      requests.push_back(asked);
      return true;
    });
  }
};

namespace {

class BrowseDouble final : public ViewingDiscovery {
 public:
  BrowseDouble(std::shared_ptr<DiscoveryDouble::Shared> shared, std::shared_ptr<win::DiscoveryState> state)
      : shared_(std::move(shared)), state_(std::move(state)) {}

  [[nodiscard]] std::vector<win::DiscoveredHost> list_hosts() const override { return state_->list_hosts(); }

  void resolve_again() override {
    {
      std::lock_guard held(shared_->mutex);
      ++shared_->resolve_again_calls;
    }
    for (const std::string& name : state_->resolved_names()) shared_->resolve(*state_, name);
  }

 private:
  std::shared_ptr<DiscoveryDouble::Shared> shared_;
  std::shared_ptr<win::DiscoveryState> state_;
};

win::ResolvedInstance resolved(const std::string& instance, const Address& at, const TxtRecord& txt) {
  win::ResolvedInstance record;
  record.instance_name = win::utf8_to_utf16(instance);
  // Given as the host name, which the state lists as it is when no address
  // record came with it.
  record.host_name = win::utf8_to_utf16(at.host);
  record.port = at.port;
  for (const auto& [key, value] : txt) record.properties.emplace_back(win::utf8_to_utf16(key), win::utf8_to_utf16(value));
  return record;
}

}  // namespace

DiscoveryDouble::DiscoveryDouble(std::shared_ptr<const Clock> clock)
    : shared_(std::make_shared<Shared>(std::move(clock))) {}

std::function<std::unique_ptr<ViewingDiscovery>(const std::string&, const std::string&)> DiscoveryDouble::starter() {
  return [shared = shared_](const std::string& tag, const std::string& machine_id) -> std::unique_ptr<ViewingDiscovery> {
    auto state = std::make_shared<win::DiscoveryState>(tag, machine_id, shared->clock);
    {
      std::lock_guard held(shared->mutex);
      shared->state = state;
      shared->starts.emplace_back(tag, machine_id);
    }
    return std::make_unique<BrowseDouble>(shared, std::move(state));
  };
}

void DiscoveryDouble::announce(const std::string& instance, const Address& at, const TxtRecord& txt) {
  auto state = shared_->current();
  if (!state) return;
  const win::BrowseRecord ptr{win::kDnsTypePtr, 120, win::utf8_to_utf16(instance)};
  for (const std::string& name : state->on_browse(std::span(&ptr, 1))) shared_->resolve(*state, name);
  state->on_resolved(0, resolved(instance, at, txt));
}

void DiscoveryDouble::answer(const std::string& instance, const Address& at, const TxtRecord& txt) {
  if (auto state = shared_->current()) state->on_resolved(0, resolved(instance, at, txt));
}

void DiscoveryDouble::withdraw(const std::string& instance) {
  const win::BrowseRecord goodbye{win::kDnsTypePtr, 0, win::utf8_to_utf16(instance)};
  if (auto state = shared_->current()) (void)state->on_browse(std::span(&goodbye, 1));
}

std::vector<std::string> DiscoveryDouble::requests() const {
  std::lock_guard held(shared_->mutex);
  return shared_->requests;
}

std::size_t DiscoveryDouble::resolve_again_calls() const {
  std::lock_guard held(shared_->mutex);
  return shared_->resolve_again_calls;
}

std::vector<std::pair<std::string, std::string>> DiscoveryDouble::starts() const {
  std::lock_guard held(shared_->mutex);
  return shared_->starts;
}

}  // namespace pavrel::app::testing
