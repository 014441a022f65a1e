#include "pavrel/core/viewer/link/viewer_link.hpp"

#include "pavrel/base/thread.hpp"
#include "pavrel/core/viewer/link/link_thread.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/proto/account_handle.hpp"

namespace pavrel {

ViewerLink::ViewerLink(Address address, std::shared_ptr<AccountHandle> account, LinkConfig config)
    : LinkCore(std::move(address), std::move(account), std::move(config)) {}

std::shared_ptr<ViewerLink> ViewerLink::create(Address address, std::shared_ptr<AccountHandle> account,
                                               LinkConfig config) {
  return std::shared_ptr<ViewerLink>(new ViewerLink(std::move(address), std::move(account), std::move(config)));
}

std::shared_ptr<ViewerLink> ViewerLink::start(Address address, std::shared_ptr<AccountHandle> account,
                                              LinkConfig config) {
  const auto first = std::chrono::nanoseconds(config.first_delay);
  const auto maximum = std::chrono::nanoseconds(config.maximum_delay);
  auto link = create(std::move(address), std::move(account), std::move(config));
  // Started as this computer's user looks at the picker: without a thread
  // the link shows there why, in the system's words, and never dials.
  link->started_ = true;
  auto started = link->threads_.try_start(run_link_thread, std::shared_ptr<LinkCore>(link), first, maximum);
  if (!started) {
    link->started_ = false;
    link->state_.lock()->status = LinkStatus::Failed{started.error().message()};
  }
  return link;
}

void ViewerLink::set_address(const Address& address) {
  auto held = address_.lock();
  if (*held == address) return;
  *held = address;
  wake_.store(true);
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
    const WriterSender writer = std::move(*state->writer);
    state->writer.reset();
    // Ahead of everything queued: what the writer holds for the host is
    // moot once the link stops, and the goodbye does not wait behind it.
    (void)writer.send_first(WriterItem::Close{});
  }
}

void ViewerLink::close() {
  stop();
  threads_.join();
}

PortalHandle ViewerLink::open_portal(std::uint32_t window_id, double backing_scale) {
  auto [sender, receiver] = make_portal_event_queue(bounds_.portal_queue);
  auto backlog = std::make_shared<PortalBacklog>(bounds_.portal_queue);
  std::uint64_t id = 0;
  {
    auto state = state_.lock();
    id = state->next_portal_id++;
    state->portals.emplace(
        id, PortalEntry{std::move(sender), backlog, std::nullopt, backing_scale, window_id, false, false, nullptr});
    open_stream_for_portal(*state, id);
  }
  return PortalHandle(std::move(receiver), std::move(backlog), shared_from_this(), id);
}

}  // namespace pavrel
