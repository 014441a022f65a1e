#include "pavrel/core/host/host_session.hpp"

#include <utility>
#include <vector>

namespace pavrel {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

HostSession::HostSession(Sender<WriterItem> writer, Sender<SessionInput> inbox,
                         std::shared_ptr<PlatformBackend> backend, const HostOptions& options, bool swap)
    : writer_(std::move(writer)),
      inbox_(std::move(inbox)),
      backend_(std::move(backend)),
      options_(options),
      created_(options_.clock->now()),
      shared_(std::make_shared<HostShared>()),
      budget_(std::make_shared<ReadBudget>()),
      swap_(swap) {
  clipboard_sequence_ = backend_->clipboard_sequence();
}

HostSession HostSession::create(Sender<WriterItem> writer, Sender<SessionInput> inbox,
                                std::shared_ptr<PlatformBackend> backend, const HostOptions& options, bool swap) {
  return HostSession(std::move(writer), std::move(inbox), std::move(backend), options, swap);
}

void HostSession::send(const Sender<WriterItem>& writer, const ControlMessage& message) {
  // A writer that has ended refuses the frame; the reader's Closed ends the loop.
  (void)writer.send(WriterItem::Frame{encode_frame(FrameKind::Control, encode_control_message(message))});
}

void HostSession::emit(HostActivity activity) const {
  if (options_.activity) options_.activity(std::move(activity));
}

std::optional<std::string> HostSession::run(Receiver<SessionInput> inbox) {
  const Clock& clock = *options_.clock;
  check_lock();
  auto deadline = clock.now() + options_.tick;
  for (;;) {
    auto item = inbox.recv_until(clock, deadline);
    if (item) {
      if (auto outcome = handle(std::move(*item))) return std::move(*outcome);
      // A busy inbox does not put the tick off: the time is looked at after
      // every item.
      if (clock.now() < deadline) continue;
    } else if (item.error() == RecvError::Closed) {
      return std::nullopt;
    }
    tick();
    deadline = clock.now() + options_.tick;
  }
}

std::optional<std::optional<std::string>> HostSession::handle(SessionInput input) {
  using Outcome = std::optional<std::optional<std::string>>;
  return std::visit(
      Overloaded{
          [&](SessionInput::Message& m) -> Outcome {
            handle_message(std::move(m.message));
            return std::nullopt;
          },
          [&](SessionInput::FileData& data) -> Outcome {
            // Whatever becomes of them, the bytes leave the read budget, so a
            // reader held back by them reads on.
            budget_->give_back(data.bytes.size());
            return std::nullopt;
          },
          [&](SessionInput::Closed&) -> Outcome { return std::optional<std::string>(); },
          [&](SessionInput::Notice& n) -> Outcome { return std::optional<std::string>(std::move(n.text)); },
          // Reports of stream, sound and probe threads: this session starts
          // none yet, so every id is unknown and its report is dropped.
          [&](auto&) -> Outcome { return std::nullopt; },
      },
      input.value());
}

void HostSession::tick() { check_lock(); }

bool HostSession::check_lock() {
  const bool now_locked = backend_->is_locked();
  if (now_locked == locked_) return now_locked;
  locked_ = now_locked;
  if (now_locked) {
    auto streams = std::exchange(streams_, {});
    for (auto& [id, stream] : streams) close_stream(id, std::move(stream), std::string("This computer locked."));
  }
  send(ControlMessage::HostLock{now_locked});
  return now_locked;
}

std::optional<std::string> HostSession::check_no_transfer() {
  if (check_lock()) return computer_name_ + " is locked.";
  return std::nullopt;
}

void HostSession::close_stream(std::uint32_t stream_id, HostStream stream, std::optional<std::string> reason) {
  if (stream.opened) emit(HostActivity::StreamEnded{std::move(reason), stream_id});
}

void HostSession::close(std::optional<std::string> notice) {
  auto streams = std::exchange(streams_, {});
  for (auto& [id, stream] : streams) close_stream(id, std::move(stream), notice);
  if (notice) send(ControlMessage::Bye{*notice});
  (void)writer_.send(WriterItem::Close{});
}

void HostSession::list_windows() {
  if (check_lock()) {
    send(ControlMessage::HostLock{true});
    return;
  }
  send(ControlMessage::WindowList{backend_->list_windows()});
  // This host shares windows only.
  send(ControlMessage::DisplayList{});
}

void HostSession::open_stream(const ControlMessage::OpenStream& request) {
  if (streams_.contains(request.streamID)) return;
  if (check_lock()) {
    send(ControlMessage::HostLock{true});
    return;
  }
  auto window = backend_->find_window(request.windowID);
  if (!window) {
    send(ControlMessage::StreamFailed{request.streamID, "That window has closed."});
    return;
  }
  // Capturing and streaming the window is the video stream's work, which
  // this session does not start yet.
}

void HostSession::handle_message(ControlMessage message) {
  std::visit(
      Overloaded{
          [&](const ControlMessage::ListWindows&) { list_windows(); },
          [&](const ControlMessage::OpenStream& m) { open_stream(m); },
          [&](const ControlMessage::CloseStream& m) {
            auto found = streams_.find(m.streamID);
            if (found == streams_.end()) return;
            HostStream stream = std::move(found->second);
            streams_.erase(found);
            close_stream(m.streamID, std::move(stream), std::nullopt);
          },
          [&](const ControlMessage::ResizeWindow& m) {
            if (check_lock()) return;
            auto found = streams_.find(m.streamID);
            if (found == streams_.end()) return;
            (void)backend_->resize_window(found->second.window, m.size.width, m.size.height);
          },
          [&](const ControlMessage::Input& m) {
            if (check_lock()) return;
            if (!streams_.contains(m.streamID)) return;
          },
          [&](const ControlMessage::Clipboard&) { (void)check_lock(); },
          [&](const ControlMessage::FileOffer&) {
            if (auto refusal = check_no_transfer()) send(ControlMessage::FileRefused{std::move(*refusal)});
          },
          [&](const ControlMessage::FetchFiles&) {
            if (auto refusal = check_no_transfer()) send(ControlMessage::FileRefused{std::move(*refusal)});
          },
          [&](const ControlMessage::DragExited&) { (void)check_lock(); },
          // requestKeyframe, frameAck and setSound reach open streams only;
          // fileEnd and the answers to an outgoing offer reach a transfer
          // under way; this session holds neither yet. Every other variant
          // is not the host's to take and is dropped.
          [&](const auto&) {},
      },
      message.value());
}

}  // namespace pavrel
