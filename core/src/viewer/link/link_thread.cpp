#include "pavrel/core/viewer/link/link_thread.hpp"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>

#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/viewer/link/link_dispatch.hpp"
#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/proto/account_handle.hpp"

namespace pavrel {

namespace {

// Runs one open session until it ends; returns why it ended. The text does
// not matter once the link is stopping.
std::string run_session(LinkCore& link, Session session, const std::shared_ptr<AccountHandle>& account) {
  const Hello hello = session.host_hello();
  const Key32 host_key = session.host_key();

  // The host may be removed from the account while we are connected; the
  // account handle holds this listener weakly, so it lives for this session.
  auto removed = std::make_shared<std::atomic<bool>>(false);
  auto listener = std::make_shared<LogListener>(
      [removed, account, host_key] { removed->store(!account->is_member(host_key)); });
  account->add_listener(listener);
  (*listener)();

  auto running = std::move(session).start_writer(link.bounds().writer);
  if (!running) return running.error().message();
  // The link's copy of the writer's queue goes before the writer thread is
  // joined (as `running` goes), so that the writer sees its last sender go.
  struct DropLinkWriter {
    LinkCore& link;
    ~DropLinkWriter() { link.lock_state()->writer.reset(); }
  } drop_link_writer{link};
  // Short, so that an idle link looks at its flags often; a failure to set
  // it only makes the link slower to notice them.
  (void)running->reader.set_read_timeout(kLinkTick);

  bool stopped_while_opening = false;
  {
    auto state = link.lock_state();
    // A stop that came while the session opened takes effect before the
    // session shows: the status stays as the stop found it.
    stopped_while_opening = link.stop_requested();
    if (!stopped_while_opening) {
      state->host_name = hello.machineName;
      state->host_machine_id = hello.machineID;
      state->host_key = host_key;
      state->capabilities = hello.capabilities;
      state->host_platform = hello.platform;
      state->status = LinkStatus::Connected{};
      state->writer = running->writer;
      send_control(*state->writer, ControlMessage::ListWindows{});
      reopen_streams(*state);
    }
  }
  if (stopped_while_opening) {
    // The writer's grace is waited out without the link's lock, which the
    // app's threads take meanwhile.
    (void)running->writer.send(WriterItem::Close{});
    running->let_writer_end_within(link.clock(), kStopGrace);
    return {};
  }

  Bytes& buffer = running->buffer;
  for (;;) {
    if (link.stop_requested()) {
      // The stop has put its close ahead of everything the writer holds.
      running->let_writer_end_within(link.clock(), kStopGrace);
      return {};
    }
    if (removed->load()) return ConnectionError(ConnectionError::NotOnAccount{}).message();
    auto decoded = decode_frame(buffer);
    if (!decoded) return decoded.error().message();
    auto* frame = std::get_if<Frame>(&*decoded);
    if (frame == nullptr) {
      auto read = running->reader.read_record_into(buffer);
      if (!read) {
        if (read.error().is<ConnectionError::TimedOut>()) {
          // A read that ran out looks at the link's clock, as the transfer's
          // reads do: nothing here is due yet, but a clock moved by hand
          // learns from it that an idle tick has passed.
          (void)link.clock().now();
          continue;
        }
        return read.error().message();
      }
      continue;
    }
    auto item = decode_incoming(frame->kind, frame->payload);
    if (!item) continue;
    if (const auto* control = item->get_if<Incoming::Control>()) {
      if (const auto* bye = control->message.get_if<ControlMessage::Bye>()) return bye->reason;
    }
    handle_incoming(link, std::move(*item));
  }
}

}  // namespace

void run_link_thread(std::shared_ptr<LinkCore> link, std::chrono::nanoseconds first_delay,
                     std::chrono::nanoseconds maximum_delay) {
  run_link(*link, first_delay, maximum_delay);
  link.reset();
}

void run_link(LinkCore& link, std::chrono::nanoseconds first_delay, std::chrono::nanoseconds maximum_delay) {
  auto delay = first_delay;
  for (;;) {
    if (link.stop_requested()) return;
    link.clear_wake();
    const DialInfo dial = link.dial_info();
    std::string failure;
    auto session = Session::open(dial.address, *dial.account, dial.peer_options);
    if (!session) {
      failure = session.error().message();
    } else {
      // What the host's frames decode into is as large as the frames: memory
      // the system refuses for it fails this attempt alone, and the link
      // dials again later.
      try {
        failure = run_session(link, std::move(*session), dial.account);
      } catch (const std::bad_alloc&) {
        failure = kOutOfMemoryText;
      }
      delay = first_delay;
    }
    if (link.stop_requested()) return;
    {
      auto state = link.lock_state();
      // Once no sending end is left the writer thread closes the socket.
      state->writer.reset();
      state->status = LinkStatus::Failed{std::move(failure)};
      state->drop_host_lists();
      broadcast_portal_event(*state, PortalEvent::ConnectionLost{});
    }
    delay = wait_before_next_attempt(link, delay, first_delay, maximum_delay);
  }
}

std::chrono::nanoseconds wait_before_next_attempt(LinkCore& link, std::chrono::nanoseconds delay,
                                                  std::chrono::nanoseconds first_delay,
                                                  std::chrono::nanoseconds maximum_delay) {
  const auto deadline = link.clock().now() + delay;
  for (;;) {
    const auto now = link.clock().now();
    if (now >= deadline || link.stop_requested()) return std::min(2 * delay, maximum_delay);
    if (link.wake_requested()) return first_delay;
    link.sleep(std::min<std::chrono::nanoseconds>(deadline - now, kLinkTick));
  }
}

}  // namespace pavrel
