#include "pavrel/core/viewer/transfer/transfer_session.hpp"

#include <new>

#include "pavrel/base/peer_memory.hpp"
#include "pavrel/core/viewer/link/link_core.hpp"
#include "pavrel/proto/account_handle.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

namespace {

TransferResult lost() { return TransferResult::Failed{kConnectionLostText}; }
TransferResult out_of_memory() { return TransferResult::Failed{kOutOfMemoryText}; }

}  // namespace

void TransferSession::close() { (void)running.writer.send(WriterItem::Close{}); }

std::expected<TransferSession, std::string> open_transfer_session(const DialInfo& dial,
                                                                  std::shared_ptr<const Clock> clock,
                                                                  const CancelFlag& cancel) {
  auto session = Session::open(dial.address, *dial.account, dial.peer_options, cancel.get());
  if (!session) return std::unexpected(session.error().message());
  // Another computer of the account may answer at the address now; what
  // the user offered or asked for must not go to it.
  if (dial.host_key && session->host_key() != *dial.host_key) return std::unexpected(std::string(kConnectionLostText));
  auto running = std::move(*session).start_writer(dial.writer_bound);
  if (!running) return std::unexpected(running.error().message());
  if (auto set = running->reader.set_read_timeout(kTransferReadTimeout); !set) {
    (void)running->writer.send(WriterItem::Close{});
    return std::unexpected(set.error().message());
  }
  return TransferSession{std::move(*running), clock ? std::move(clock) : system_clock()};
}

void send_transfer_message(TransferSession& session, const ControlMessage& message) {
  send_control(session.running.writer, message);
}

TransferItem next_transfer_item(TransferSession& session, const TransferProgress& progress) {
  Bytes spare;
  return next_transfer_item(session, progress, spare);
}

TransferItem next_transfer_item(TransferSession& session, const TransferProgress& progress, Bytes& spare) {
  auto last_activity = session.clock->now();
  for (;;) {
    if (progress.cancelled()) return TransferResult::Stopped{};
    auto frame = read_frame_view(session.running.reader, session.running.buffer);
    if (!frame) {
      if (frame.error().is<ConnectionError::TimedOut>()) {
        if (session.clock->now() - last_activity >= kTransferIdleLimit) return lost();
        continue;
      }
      // A frame the system has no memory for fails the transfer with our
      // words; any other end of the connection is a lost connection.
      if (frame.error().is<ConnectionError::OutOfMemory>()) return out_of_memory();
      return lost();
    }
    // File bytes are copied once, out of the read buffer into the spare.
    if (frame->kind == static_cast<std::uint8_t>(FrameKind::FileData)) {
      spare.clear();
      if (!append_for_peer(spare, frame->payload)) return out_of_memory();
      drop_frame(session.running.buffer, *frame);
      return std::move(spare);
    }
    std::optional<Incoming> item;
    try {
      item = decode_incoming(frame->kind, frame->payload);
    } catch (const std::bad_alloc&) {
      return out_of_memory();
    }
    drop_frame(session.running.buffer, *frame);
    if (!item) return lost();
    auto* control = item->get_if<Incoming::Control>();
    if (control == nullptr) continue;  // pictures and sound belong to no transfer
    if (auto* bye = control->message.get_if<ControlMessage::Bye>()) {
      if (bye->reason.empty()) return lost();
      return TransferResult::Failed{std::move(bye->reason)};
    }
    if (auto* waiting = control->message.get_if<ControlMessage::FileWaiting>()) {
      if (progress.message) progress.message(waiting->reason);
      last_activity = session.clock->now();
      continue;
    }
    return std::move(control->message);
  }
}

}  // namespace pavrel
