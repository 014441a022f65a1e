#include "pavrel/core/viewer/pipeline/video_pipeline.hpp"

#include <optional>
#include <utility>

namespace pavrel {

std::string video_decoder_failure_text(const std::string& reason) {
  return "This computer can't decode the video (" + reason +
         "). On an N edition of Windows, installing the Media Feature Pack adds what's missing.";
}

namespace {

class Pipeline {
 public:
  Pipeline(PortalHandle& portal, PictureSlot& slot, const PortalWindowSender& window_queue,
           PortalWindowSink& window, const Clock& clock)
      : portal_(portal), slot_(slot), window_queue_(window_queue), window_(window), clock_(clock) {}

  void start(const H264DecoderFactory& make_decoder) {
    std::expected<std::unique_ptr<H264Decoder>, std::string> made =
        std::unexpected(std::string("no decoder was given"));
    if (make_decoder) made = make_decoder();
    if (made && *made) {
      decoder_ = std::move(*made);
    } else {
      pending_failure_ = video_decoder_failure_text(made ? std::string("no decoder was given") : made.error());
    }
  }

  // Nothing more is queued for the decoder. When video was dropped on the
  // way here the picture is broken until a key frame: one is asked for now,
  // at most once every kKeyframeRequestGap (a request due sooner waits for
  // the next time the pipeline catches up).
  void caught_up() {
    if (!decoder_ || !portal_.backlog()->take_video_dropped()) return;
    if (!ask_keyframe()) portal_.backlog()->video_dropped();
  }

  // False once the window's queue is closed.
  bool handle(PortalEvent event) {
    if (auto* video = event.get_if<PortalEvent::Video>()) {
      if (decoder_) {
        decode(video->packet);
        return true;
      }
      if (!pending_failure_) return true;
      std::string text = std::move(*pending_failure_);
      pending_failure_.reset();
      return queue(PortalWindowItem{PortalWindowFailure{std::move(text)}});
    }
    return queue(PortalWindowItem{std::move(event)});
  }

 private:
  void decode(const VideoPacket& packet) {
    DecodeResult result = decoder_->decode(packet);
    // Right away, whatever came of it: the host counts unacknowledged bytes.
    portal_.ack_frame(packet.stream_id, packet.pts_micros);
    if (auto* picture = std::get_if<Picture>(&result)) {
      if (picture->width == 0 || picture->height == 0) {
        decoder_->take_spare(std::move(picture->pixels));
        return;
      }
      auto previous = slot_.replace(std::make_shared<Picture>(std::move(*picture)));
      // Nobody paints the replaced picture any more: its buffer is the
      // decoder's next spare.
      if (previous && previous.use_count() == 1) decoder_->take_spare(std::move(previous->pixels));
      previous.reset();
      (void)window_.post_picture_ready();
    } else if (std::holds_alternative<DecodeTrouble>(result)) {
      (void)ask_keyframe();
    }
  }

  // False when the last request was made less than the gap ago.
  bool ask_keyframe() {
    const auto now = clock_.now();
    if (last_request_ && now - *last_request_ < kKeyframeRequestGap) return false;
    portal_.request_keyframe();
    last_request_ = now;
    return true;
  }

  bool queue(PortalWindowItem item) {
    if (!window_queue_.send(std::move(item))) return false;
    (void)window_.post_items_queued();
    return true;
  }

  PortalHandle& portal_;
  PictureSlot& slot_;
  const PortalWindowSender& window_queue_;
  PortalWindowSink& window_;
  const Clock& clock_;
  std::unique_ptr<H264Decoder> decoder_;
  std::optional<std::string> pending_failure_;
  std::optional<Clock::Instant> last_request_;
};

}  // namespace

void run_video_pipeline(PortalEventReceiver& events, PortalHandle& portal, PictureSlot& slot,
                        const PortalWindowSender& window_queue, PortalWindowSink& window,
                        const H264DecoderFactory& make_decoder, const Clock& clock) {
  Pipeline pipeline(portal, slot, window_queue, window, clock);
  pipeline.start(make_decoder);
  for (;;) {
    auto event = events.try_recv();
    if (!event && event.error() == RecvError::Empty) {
      pipeline.caught_up();
      event = events.recv();
    }
    if (!event) return;
    // A window that has gone takes nothing more: whatever the host queued
    // for it is let go at once rather than decoded for nobody.
    if (window_queue.is_closed()) return;
    if (!pipeline.handle(std::move(*event))) return;
  }
}

void run_video_pipeline_thread(VideoPipelineParts parts) {
  const std::shared_ptr<const Clock> clock = parts.clock ? parts.clock : system_clock();
  run_video_pipeline(parts.events, *parts.portal, *parts.slot, parts.window_queue, *parts.window, parts.make_decoder,
                     *clock);
}

}  // namespace pavrel
