#include "pavrel/core/viewer/link/link_core.hpp"

#include <thread>

namespace pavrel {

namespace {

constexpr std::chrono::milliseconds kProgressDelay{500};

}  // namespace

std::string address_label(const Address& address) {
  const bool colon = address.host.find(':') != std::string::npos;
  return (colon ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

LinkCore::LinkCore(Address address, std::shared_ptr<AccountHandle> account, LinkConfig config)
    : peer_options_(std::move(config.peer_options)),
      clipboard_window_(config.clipboard_window),
      bounds_(config.bounds),
      account_(std::move(account)),
      address_("address", address),
      platform_(std::move(config.platform)),
      transfer_logger_(std::move(config.transfer_logger)),
      clock_(config.clock ? std::move(config.clock) : system_clock()),
      sleep_(config.sleep ? std::move(config.sleep)
                          : std::function<void(std::chrono::nanoseconds)>(
                                [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); })) {
  auto state = state_.lock();
  state->host_name = config.label ? *config.label : address_label(address);
  state->picture_bytes_bound = bounds_.picture_bytes;
}

LinkCore::~LinkCore() { stop_signal_->set(); }

DialInfo LinkCore::dial_info() {
  Address address = *address_.lock();
  // The two locks are never held together.
  std::optional<Key32> host_key = state_.lock()->host_key;
  return DialInfo{std::move(address), peer_options_, account_, host_key, bounds_.writer};
}

bool LinkCore::has_recent_input() {
  const auto now = clock_->now();
  auto state = state_.lock();
  return state->last_input && now - state->last_input->at < clipboard_window_;
}

std::pair<std::uint64_t, CancelFlag> LinkCore::begin_transfer(LinkState& state, TransferKind kind, std::string what,
                                                              std::optional<std::uint64_t> target) {
  const std::uint64_t id = state.next_transfer_id++;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  ViewerTransfer transfer;
  transfer.target = target;
  transfer.what = std::move(what);
  transfer.cancel = cancel;
  transfer.id = id;
  transfer.percent = 0;
  transfer.progress_shown = kind == TransferKind::Send || kind == TransferKind::Bring;
  transfer.kind = kind;
  state.transfer = std::move(transfer);
  if (kind == TransferKind::Paste || kind == TransferKind::Copy) {
    // Without a thread to put the progress off, it shows at once.
    if (!threads_.try_start(run_bring_progress, shared_from_this(), id)) {
      state.transfer->progress_shown = true;
      state.transfer->show_progress(state.portals, state.host_name);
    }
  } else {
    state.transfer->show_progress(state.portals, state.host_name);
  }
  return {id, cancel};
}

void run_bring_progress(std::shared_ptr<LinkCore> link, std::uint64_t id) {
  // The wait holds the link only weakly, so that a link let go meanwhile
  // (on a clock that may never move again) is not kept alive by it; the
  // link's stop or end wakes it, so that closing the link joins it at once.
  const std::shared_ptr<const Clock> clock = link->clock_handle();
  const std::shared_ptr<LinkStopSignal> stop = link->stop_signal();
  const std::weak_ptr<LinkCore> weak = link;
  link.reset();
  {
    auto stopped = stop->stopped.lock();
    const auto deadline = clock->now() + kProgressDelay;
    (void)clock->wait_until(stopped.native(), stop->woken, deadline,
                            [&] { return *stopped || clock->now() >= deadline; });
    if (*stopped) return;
  }
  link = weak.lock();
  if (!link) return;
  auto state = link->lock_state();
  if (!state->transfer || state->transfer->id != id) return;
  state->transfer->progress_shown = true;
  state->transfer->show_progress(state->portals, state->host_name);
}

}  // namespace pavrel
