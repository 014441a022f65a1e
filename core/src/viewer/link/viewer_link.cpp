#include "pavrel/core/viewer/link/viewer_link.hpp"

#include <thread>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/link_thread.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/proto/account_handle.hpp"

namespace pavrel {

std::string address_label(const Address& address) {
  const bool colon = address.host.find(':') != std::string::npos;
  return (colon ? "[" + address.host + "]" : address.host) + ":" + std::to_string(address.port);
}

ViewerLink::ViewerLink(Address address, std::shared_ptr<AccountHandle> account, LinkConfig config)
    : peer_options_(std::move(config.peer_options)),
      clipboard_window_(config.clipboard_window),
      account_(std::move(account)),
      address_("address", address),
      platform_(std::move(config.platform)),
      transfer_logger_(std::move(config.transfer_logger)),
      clock_(config.clock ? std::move(config.clock) : system_clock()),
      sleep_(config.sleep ? std::move(config.sleep)
                          : std::function<void(std::chrono::nanoseconds)>(
                                [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); })) {
  state_.lock()->host_name = config.label ? *config.label : address_label(address);
}

std::shared_ptr<ViewerLink> ViewerLink::create(Address address, std::shared_ptr<AccountHandle> account,
                                               LinkConfig config) {
  return std::shared_ptr<ViewerLink>(new ViewerLink(std::move(address), std::move(account), std::move(config)));
}

std::shared_ptr<ViewerLink> ViewerLink::start(Address address, std::shared_ptr<AccountHandle> account,
                                              LinkConfig config) {
  const auto first = std::chrono::nanoseconds(config.first_delay);
  const auto maximum = std::chrono::nanoseconds(config.maximum_delay);
  auto link = create(std::move(address), std::move(account), std::move(config));
  // The viewer's own start of a link, asked by no peer.
  link->threads_.start(run_link_thread, link, first, maximum);
  return link;
}

ViewerLink::~ViewerLink() { stop_signal_->set(); }

void ViewerLink::set_address(const Address& address) {
  auto held = address_.lock();
  if (*held == address) return;
  *held = address;
  wake_.store(true);
}

DialInfo ViewerLink::dial_info() {
  Address address = *address_.lock();
  // The two locks are never held together.
  std::optional<Key32> host_key = state_.lock()->host_key;
  return DialInfo{std::move(address), peer_options_, account_, host_key};
}

void ViewerLink::request_window_list() {
  auto state = state_.lock();
  if (state->writer) send_control(*state->writer, ControlMessage::ListWindows{});
}

std::vector<std::uint32_t> ViewerLink::open_window_ids() {
  auto state = state_.lock();
  std::vector<std::uint32_t> ids;
  ids.reserve(state->portals.size());
  for (const auto& [id, entry] : state->portals) ids.push_back(entry.window_id);
  return ids;
}

std::optional<std::string> ViewerLink::host_machine_id() { return state_.lock()->host_machine_id; }

LinkStatus ViewerLink::status() { return state_.lock()->status; }

LinkSnapshot ViewerLink::snapshot() {
  auto state = state_.lock();
  // The shown part of the state, copied under the lock.
  return LinkSnapshot(*state);
}

void ViewerLink::stop() {
  // Before the lock, so that a thread about to dial or wait sees it next.
  stop_.store(true);
  stop_signal_->set();
  auto state = state_.lock();
  if (state->transfer) state->transfer->cancel->store(true);
  if (state->writer) {
    const Sender<WriterItem> writer = std::move(*state->writer);
    state->writer.reset();
    (void)writer.send(WriterItem::Close{});
  }
}

void ViewerLink::close() {
  stop();
  threads_.join();
}

bool ViewerLink::has_recent_input() {
  const auto now = clock_->now();
  auto state = state_.lock();
  return state->last_input && now - state->last_input->at < clipboard_window_;
}

PortalHandle ViewerLink::open_portal(std::uint32_t window_id, double backing_scale) {
  auto [sender, receiver] = make_channel<PortalEvent>();
  std::uint64_t id = 0;
  {
    auto state = state_.lock();
    id = state->next_portal_id++;
    state->portals.emplace(id, PortalEntry{std::move(sender), std::nullopt, backing_scale, window_id, false, false});
    open_stream_for_portal(*state, id);
  }
  return PortalHandle(std::move(receiver), shared_from_this(), id);
}

std::pair<std::uint64_t, CancelFlag> ViewerLink::begin_transfer(LinkState& state, TransferKind kind, std::string what,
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
      ViewerTransfer::show_progress(state);
    }
  } else {
    ViewerTransfer::show_progress(state);
  }
  return {id, cancel};
}

}  // namespace pavrel
