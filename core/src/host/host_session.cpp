#include "pavrel/core/host/host_session.hpp"

#include <new>
#include <utility>
#include <vector>

#include "pavrel/base/thread.hpp"
#include "pavrel/core/host/title_bar_probe.hpp"

namespace pavrel {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Whether the window changed in what the viewer is shown: its place, size,
// title or visibility. The numbers compare as floating point numbers.
bool window_changed(const RemoteWindow& stored, const RemoteWindow& now) {
  return now.frame != stored.frame || now.title != stored.title || now.isOnScreen != stored.isOnScreen;
}

bool size_changed(const RemoteWindow& stored, const RemoteWindow& now) {
  return now.frame.width != stored.frame.width || now.frame.height != stored.frame.height;
}

}  // namespace

HostSession::HostSession(WriterSender writer, Sender<SessionInput> inbox,
                         std::shared_ptr<PlatformBackend> backend, const HostOptions& options, bool swap)
    : writer_(std::move(writer)),
      inbox_(std::move(inbox)),
      backend_(std::move(backend)),
      options_(options),
      created_(options_.clock->now()),
      shared_(std::make_shared<HostShared>(options_.clock)),
      budget_(std::make_shared<ReadBudget>()),
      held_(writer_.gauge(), options_.bounds.writer, inbox_),
      clipboard_(backend_->clipboard_sequence()),
      swap_(swap) {}

HostSession HostSession::create(WriterSender writer, Sender<SessionInput> inbox,
                                std::shared_ptr<PlatformBackend> backend, const HostOptions& options, bool swap) {
  return HostSession(std::move(writer), std::move(inbox), std::move(backend), options, swap);
}

SessionLinks HostSession::links() {
  return SessionLinks{writer_,  inbox_,   backend_, options_, created_, computer_name_, shared_, *budget_,
                      workers_, [this] { return check_lock(); }, streams_, activity_gate_};
}

void HostSession::report_held_activity(bool ending) {
  if (!options_.activity) return;
  for (auto& record : ending ? activity_gate_.rest() : activity_gate_.due(options_.clock->now())) {
    options_.activity(std::move(record));
  }
}

std::optional<std::string> HostSession::run(Receiver<SessionInput> inbox) {
  const Clock& clock = *options_.clock;
  check_lock();
  auto deadline = clock.now() + options_.tick;
  for (;;) {
    // A writer that has ended has nobody to write to: the viewer is gone,
    // and what it asked for goes unanswered, unless it said goodbye first.
    if (writer_.is_closed() && !held_.after_goodbye()) return std::nullopt;
    auto input = held_.next(inbox, clock, deadline);
    if (input) {
      if (auto outcome = handle(std::move(*input))) return std::move(*outcome);
      // A busy inbox does not put the tick off: the time is looked at after
      // every item.
      if (clock.now() < deadline) continue;
    } else if (input.error() == RecvError::Closed) {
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
            budget_->give_back(m.bytes);
            return std::nullopt;
          },
          [&](SessionInput::FileData& data) -> Outcome {
            files_.data(std::move(data.bytes), links());
            return std::nullopt;
          },
          [&](SessionInput::Closed&) -> Outcome { return std::optional<std::string>(); },
          // Only wakes the loop, which looks at the writer and what is held.
          [&](SessionInput::WriterRoom&) -> Outcome { return std::nullopt; },
          [&](SessionInput::Notice& n) -> Outcome { return std::optional<std::string>(std::move(n.text)); },
          [&](SessionInput::StreamReady& r) -> Outcome {
            stream_ready(r.stream_id);
            return std::nullopt;
          },
          [&](SessionInput::StreamFailed& f) -> Outcome {
            stream_failed(f.stream_id, std::move(f.reason));
            return std::nullopt;
          },
          [&](SessionInput::StreamBroke& b) -> Outcome {
            end_stream(b.stream_id, std::move(b.reason));
            return std::nullopt;
          },
          [&](SessionInput::TitleBarFound& t) -> Outcome {
            title_bar_found(t.stream_id, std::move(t.title_bar));
            return std::nullopt;
          },
          [&](SessionInput::SoundStarted& s) -> Outcome {
            sound_.started(s.stream_id, streams_, links());
            return std::nullopt;
          },
          [&](SessionInput::SoundFailed& f) -> Outcome {
            sound_.failed(f.stream_id, std::move(f.state), streams_, links());
            return std::nullopt;
          },
      },
      input.value());
}

void HostSession::tick() {
  const bool now_locked = check_lock();
  if (!now_locked) follow_windows();
  clipboard_.notice_change(now_locked, last_input_, links());
  report_held_activity(false);
}

void HostSession::follow_windows() {
  std::vector<std::uint32_t> ids;
  for (const auto& [id, stream] : streams_) ids.push_back(id);
  for (const std::uint32_t id : ids) {
    auto found = streams_.find(id);
    if (found == streams_.end() || !found->second.opened) continue;
    auto window = backend_->find_window(found->second.window.id);
    if (!window) {
      end_stream(id, "The window was closed.");
      continue;
    }
    HostStream& stream = found->second;
    const bool resized = size_changed(stream.window, *window);
    if (window_changed(stream.window, *window)) {
      stream.window = *window;
      send(ControlMessage::StreamGeometry{id, std::move(*window)});
    }
    if (resized || options_.clock->now() - stream.title_bar_time >= std::chrono::seconds(2)) find_title_bar(id);
  }
}

void HostSession::stream_ready(std::uint32_t stream_id) {
  auto found = streams_.find(stream_id);
  if (found == streams_.end()) return;
  HostStream& stream = found->second;
  stream.opened = true;
  send(ControlMessage::StreamOpened{stream_id, stream.window});
  // The viewer has streamOpened queued before the first video packet.
  stream.video.send_start();
  emit(HostActivity::StreamOpened{stream.window.title, stream_id});
  sound_.start(stream_id, streams_, links());
  find_title_bar(stream_id);
}

void HostSession::stream_failed(std::uint32_t stream_id, std::string reason) {
  auto found = streams_.find(stream_id);
  if (found == streams_.end()) return;
  HostStream stream = std::move(found->second);
  streams_.erase(found);
  // Input may have reached the window before its capture failed.
  release_held_input(stream);
  stream.stop();
  if (stream.opened) emit(HostActivity::StreamEnded{reason, stream_id});
  send(ControlMessage::StreamFailed{stream_id, std::move(reason)});
  sound_.closed(stream_id, streams_, links());
}

void HostSession::end_stream(std::uint32_t stream_id, std::string reason) {
  auto found = streams_.find(stream_id);
  if (found == streams_.end()) return;
  HostStream stream = std::move(found->second);
  streams_.erase(found);
  close_stream(stream_id, std::move(stream), reason);
  send(ControlMessage::StreamEnded{stream_id, std::move(reason)});
  sound_.closed(stream_id, streams_, links());
}

void HostSession::find_title_bar(std::uint32_t stream_id) {
  auto found = streams_.find(stream_id);
  if (found == streams_.end() || found->second.title_bar_probe_running) return;
  // A probe the system has no thread for is tried again at a later tick.
  found->second.title_bar_probe_running =
      workers_.try_start(run_title_bar_probe, backend_, inbox_, found->second.window, stream_id).has_value();
}

void HostSession::title_bar_found(std::uint32_t stream_id, std::optional<TitleBar> found_bar) {
  auto found = streams_.find(stream_id);
  if (found == streams_.end()) return;
  HostStream& stream = found->second;
  stream.title_bar_probe_running = false;
  stream.title_bar_time = options_.clock->now();
  if (!found_bar) {
    stream.title_bar.reset();
    return;
  }
  // Compared as floating point numbers: a NaN never equals what is stored,
  // so such a title bar is sent every time.
  if (stream.title_bar == found_bar) return;
  stream.title_bar = found_bar;
  emit(HostActivity::TitleBar{stream_id, found_bar->band, found_bar->controls});
  send(ControlMessage::TitleBar{stream_id, std::move(*found_bar)});
}

bool HostSession::check_lock() {
  const bool now_locked = backend_->is_locked();
  if (now_locked == locked_) return now_locked;
  locked_ = now_locked;
  if (now_locked) {
    close_all_streams(std::string("This computer locked."));
    // Every thumbnail goes again after the unlock.
    icon_caches_->lock_began();
  }
  send(ControlMessage::HostLock{now_locked});
  return now_locked;
}

void HostSession::close_stream(std::uint32_t stream_id, HostStream stream, std::optional<std::string> reason) {
  // Nothing stays held down on this computer, whichever way the stream ends;
  // the window still has its threads' capture while it lets go.
  release_held_input(stream);
  stream.stop();
  if (stream.opened) emit(HostActivity::StreamEnded{std::move(reason), stream_id});
}

void HostSession::close_all_streams(const std::optional<std::string>& reason) {
  auto streams = std::exchange(streams_, {});
  // Input is let go while every window still has its capture, as one
  // stream's close does; then every thread is told before any is waited for.
  for (auto& [id, stream] : streams) release_held_input(stream);
  for (auto& [id, stream] : streams) stream.request_stop();
  for (auto& [id, stream] : streams) close_stream(id, std::move(stream), reason);
  sound_.closed_all();
}

void HostSession::close(std::optional<std::string> notice) {
  // What was held back came before anything the close reports.
  report_held_activity(true);
  close_all_streams(notice);
  if (notice) send(ControlMessage::Bye{*notice});
  (void)writer_.send(WriterItem::Close{});
  // The watcher ends when its pokes end, a sending when its answers end or
  // the writer has closed; the probes and the icon worker end on their own,
  // their results going nowhere now.
  clipboard_.stop();
  files_.stop();
  workers_.join();
}

void HostSession::list_windows() {
  if (check_lock()) {
    send(ControlMessage::HostLock{true});
    return;
  }
  // One icon worker at a time: a list asked for while one runs gets nothing.
  if (icon_caches_->worker_running.exchange(true)) return;
  auto windows = backend_->list_windows();
  send(ControlMessage::WindowList{windows});
  // This host shares windows only.
  send(ControlMessage::DisplayList{});
  // Without a thread for it the icons go unsent, and the next list tries again.
  if (!workers_.try_start(run_icon_worker, std::move(windows), writer_, backend_, icon_caches_,
                          icon_caches_->locks_begun())) {
    icon_caches_->worker_running.store(false);
  }
}

void HostSession::open_stream(const ControlMessage::OpenStream& request) {
  if (streams_.contains(request.streamID)) return;
  if (check_lock()) {
    send(ControlMessage::HostLock{true});
    return;
  }
  // Each stream has threads of its own: a viewer may not make the host
  // start them without end.
  if (streams_.size() >= kStreamLimit) {
    send(ControlMessage::StreamFailed{request.streamID, kTooManyStreams});
    return;
  }
  auto window = backend_->find_window(request.windowID);
  if (!window) {
    send(ControlMessage::StreamFailed{request.streamID, "That window has closed."});
    return;
  }
  StreamContext context{writer_,  inbox_,           created_, options_.clock,
                        backend_, options_.activity, options_.bounds.writer};
  VideoWorker video = start_video_stream(request.streamID, *window, std::move(context));
  if (!video.started()) {
    send(ControlMessage::StreamFailed{request.streamID, kStreamNotStarted});
    return;
  }
  ++opened_count_;
  HostStream stream;
  stream.window = *window;
  stream.order = opened_count_;
  stream.title_bar_time = options_.clock->now();
  stream.video = std::move(video);
  sound_.opened(request.streamID, window->bundleID, opened_count_);
  streams_.emplace(request.streamID, std::move(stream));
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
            sound_.closed(m.streamID, streams_, links());
          },
          [&](const ControlMessage::ResizeWindow& m) {
            if (check_lock()) return;
            auto found = streams_.find(m.streamID);
            if (found == streams_.end()) return;
            (void)backend_->resize_window(found->second.window, m.size.width, m.size.height);
          },
          [&](const ControlMessage::Input& m) { input(m); },
          [&](ControlMessage::Clipboard& m) { clipboard_.received(std::move(m.payload), links()); },
          [&](const ControlMessage::FileOffer& m) { files_.offer(m.offer, links()); },
          [&](const ControlMessage::FileEnd& m) { files_.end(m.sha256, clipboard_, links()); },
          [&](const ControlMessage::FetchFiles& m) { files_.fetch(m, links()); },
          [&](const ControlMessage::DragExited& m) {
            const auto found = streams_.find(m.streamID);
            files_.drag_exited(m, found == streams_.end() ? nullptr : &found->second, links());
          },
          [&](const ControlMessage::FileAccepted&) { files_.pass_offer_answer(OfferAnswer::Accepted{}); },
          [&](const ControlMessage::FileRefused& m) { files_.pass_offer_answer(OfferAnswer::Refused{m.reason}); },
          [&](const ControlMessage::FileSaved&) { files_.pass_offer_answer(OfferAnswer::Saved{}); },
          [&](const ControlMessage::FileFailed& m) { files_.pass_offer_answer(OfferAnswer::Refused{m.reason}); },
          [&](const ControlMessage::RequestKeyframe& m) {
            auto found = streams_.find(m.streamID);
            if (found == streams_.end()) return;
            found->second.video.control->key_frame_request.store(true);
          },
          [&](const ControlMessage::FrameAck& m) {
            auto found = streams_.find(m.streamID);
            if (found == streams_.end()) return;
            on_frame_ack(*found->second.video.control, m.ptsMicros, *options_.clock, created_);
          },
          [&](const ControlMessage::SetSound& m) { sound_.set(m, streams_, links()); },
          // Every other variant is not the host's to take and is dropped.
          [&](const auto&) {},
      },
      message.value());
}


void HostSession::input(const ControlMessage::Input& message) {
  if (check_lock()) return;
  auto found = streams_.find(message.streamID);
  if (found == streams_.end()) return;
  last_input_ = options_.clock->now();
  HostStream& stream = found->second;
  const auto refusal = deliver_input(stream.held, message.event, swap_, [&](const InputEvent& event) {
    return backend_->inject_input(stream.window, event);
  });
  if (!refusal) return;
  emit(HostActivity::InputRefused{message.streamID, *refusal});
  send(ControlMessage::InputRefused{message.streamID, *refusal});
}

void HostSession::release_held_input(HostStream& stream) {
  // Refusals change nothing here: the stream is going, and each event is
  // tried once.
  for (const auto& event : release_held_events(stream.held)) (void)backend_->inject_input(stream.window, event);
}

}  // namespace pavrel
