#include "pavrel/core/host/video_worker.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "pavrel/base/thread.hpp"
#include "pavrel/proto/frame.hpp"
#include "pavrel/proto/media_packet.hpp"

namespace pavrel {

FlowTime session_micros(const Clock& clock, Clock::Instant origin) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - origin).count();
  return elapsed > 0 ? static_cast<FlowTime>(elapsed) : 0;
}

void send_record(const WriterSender& writer, FrameKind kind, std::span<const std::uint8_t> payload) {
  (void)writer.send(WriterItem::Frame{encode_frame(kind, payload)});
}

void on_frame_ack(StreamControl& control, std::uint64_t pts, const Clock& clock, Clock::Instant origin) {
  auto flow = control.flow.lock();
  if (!*flow) return;
  (*flow)->record_ack(pts, session_micros(clock, origin));
}

VideoWorker& VideoWorker::operator=(VideoWorker&& other) noexcept {
  if (this != &other) {
    stop();
    control = std::move(other.control);
    start = std::move(other.start);
    thread = std::move(other.thread);
  }
  return *this;
}

VideoWorker::~VideoWorker() { stop(); }

void VideoWorker::send_start() {
  if (!start) return;
  (void)std::move(*start).send(std::monostate{});
  start.reset();
}

void VideoWorker::request_stop() {
  if (control) control->stop.store(true);
  start.reset();
}

void VideoWorker::stop() {
  request_stop();
  if (thread.joinable()) thread.join();
}

VideoWorker start_video_stream(std::uint32_t stream_id, const RemoteWindow& window, StreamContext context) {
  auto [sender, receiver] = make_oneshot<std::monostate>();
  VideoWorker worker;
  worker.control = std::make_shared<StreamControl>();
  worker.start.emplace(std::move(sender));
  auto thread = try_start_thread(run_video_stream, std::move(context), worker.control, stream_id,
                                 std::move(receiver), window);
  if (thread) worker.thread = std::move(*thread);
  return worker;
}

namespace {

// The running loop's state; everything a pass needs beyond the context.
class VideoLoop {
 public:
  VideoLoop(StreamContext& context, StreamControl& control, std::uint32_t stream_id, std::unique_ptr<FrameSource> source)
      : context_(context), control_(control), stream_id_(stream_id), source_(std::move(source)) {}

  // False when the thread is to end.
  bool pass() {
    if (control_.stop.load()) return false;
    auto next = source_->next_frame(kCaptureWait);
    if (!next) return broke(std::move(next.error()));
    // The newest picture always wins; none is ever queued behind another.
    if (*next) pending_ = std::move(**next);
    const FlowTime now = session_micros(*context_.clock, context_.origin);

    if (encoder_) {
      std::optional<std::uint32_t> new_rate;
      {
        auto flow = control_.flow.lock();
        if (*flow && (*flow)->update_rate(now)) new_rate = (*flow)->bit_rate;
      }
      if (new_rate) encoder_->set_bitrate(*new_rate);
    }
    if (!pending_) return true;
    // While the writer's queue is over its bound the picture is not made at
    // all, the flow control's keep-alive picture included: nothing is counted
    // as sent, the encoder's pictures keep following each other, and a key
    // frame or a request for one stays owed to the next picture that goes.
    // A newer picture replaces this one meanwhile.
    if (!context_.writer_has_room()) return true;
    {
      auto flow = control_.flow.lock();
      if (*flow && !(*flow)->may_send(now)) return true;  // tried again next pass
    }
    const std::uint32_t width = pending_->width & ~1u;
    const std::uint32_t height = pending_->height & ~1u;
    if (width == 0 || height == 0) {
      pending_.reset();
      return true;
    }
    if (!encoder_ || width != encoder_width_ || height != encoder_height_) {
      std::uint32_t rate = 0;
      {
        auto flow = control_.flow.lock();
        if (!*flow) {
          *flow = StreamFlow::for_size(width, height);
        } else {
          (*flow)->resize(width, height);
        }
        rate = (*flow)->bit_rate;
      }
      auto made = context_.backend->create_encoder(width, height, rate);
      if (!made) return broke(std::move(made.error()));
      encoder_ = std::move(*made);
      encoder_width_ = width;
      encoder_height_ = height;
      key_frame_pending_ = true;
    }
    // Requests that came since the last encoded picture merge into one.
    const bool requested = control_.key_frame_request.exchange(false);
    const bool key_frame_wanted = key_frame_pending_ || requested;
    const std::uint64_t pts = std::max(now, previous_pts_ + 1);

    auto encoded = encoder_->encode(*pending_, key_frame_wanted);
    if (!encoded) return broke(std::move(encoded.error()));
    if (!*encoded) {
      pending_.reset();
      key_frame_pending_ = key_frame_wanted;
      return true;
    }
    VideoPacket packet;
    packet.stream_id = stream_id_;
    packet.key_frame = (*encoded)->key_frame;
    packet.pts_micros = pts;
    packet.width = width;
    packet.height = height;
    packet.parameter_sets = std::move((*encoded)->parameter_sets);
    packet.sample = std::move((*encoded)->sample);
    auto payload = packet.serialize();
    // A packet the format cannot carry is never sent corrupt.
    if (!payload) return broke(payload.error().message());

    {
      auto flow = control_.flow.lock();
      if (*flow) (*flow)->record_sent(pts, payload->size(), now);
    }
    send_record(context_.writer, FrameKind::Video, *payload);
    if (context_.activity) context_.activity(HostActivity::FrameSent{payload->size(), stream_id_, key_frame_wanted});
    key_frame_pending_ = false;
    previous_pts_ = pts;
    pending_.reset();
    return true;
  }

 private:
  bool broke(std::string reason) {
    (void)context_.inbox.send(SessionInput::StreamBroke{stream_id_, std::move(reason)});
    return false;
  }

  StreamContext& context_;
  StreamControl& control_;
  std::uint32_t stream_id_;
  std::unique_ptr<FrameSource> source_;
  std::optional<CapturedFrame> pending_;
  std::unique_ptr<VideoEncoder> encoder_;
  std::uint32_t encoder_width_ = 0;
  std::uint32_t encoder_height_ = 0;
  bool key_frame_pending_ = true;
  std::uint64_t previous_pts_ = 0;
};

}  // namespace

void run_video_stream(StreamContext context, std::shared_ptr<StreamControl> control, std::uint32_t stream_id,
                      OneshotReceiver<std::monostate> start, RemoteWindow window) {
  auto source = context.backend->start_capture(window);
  if (!source) {
    (void)context.inbox.send(SessionInput::StreamFailed{stream_id, std::move(source.error())});
    return;
  }
  if (!context.inbox.send(SessionInput::StreamReady{stream_id})) return;
  if (!start.recv()) return;  // the stream was closed before it opened
  VideoLoop loop(context, *control, stream_id, std::move(*source));
  while (loop.pass()) {
  }
}

}  // namespace pavrel
