#pragma once
// A portal's video pipeline: decodes the portal's video packets, acknowledges
// every packet the decoder was given (the host holds a stream back by the
// bytes not yet acknowledged), asks for a key frame at most every 500 ms
// while decoding is in trouble, and keeps only the newest picture in the
// slot. When the portal's backlog says video was dropped on the way (a host
// sending past the portal's bound), it asks for a key frame, under the same
// gap, once it has caught up with what is queued. Every other event goes
// on to the window's queue unchanged and in
// order. Ends when its incoming channel closes or the window's queue does;
// once the window has gone it takes nothing more of what is queued.

#include <memory>
#include <string>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/viewer/link/portal_backlog.hpp"
#include "pavrel/core/viewer/link/portal_event.hpp"
#include "pavrel/core/viewer/link/portal_handle.hpp"
#include "pavrel/core/viewer/pipeline/h264_decoder.hpp"
#include "pavrel/core/viewer/pipeline/picture_slot.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_item.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_queue.hpp"
#include "pavrel/core/viewer/pipeline/portal_window_sink.hpp"

namespace pavrel {

inline constexpr auto kKeyframeRequestGap = std::chrono::milliseconds(500);

// The portal's problem when no decoder could be made, around its reason.
std::string video_decoder_failure_text(const std::string& reason);

struct VideoPipelineParts {
  // What the sound feeder passes on.
  PortalEventReceiver events;
  // Shared with the portal window, which sends through it too.
  std::shared_ptr<PortalHandle> portal;
  std::shared_ptr<PictureSlot> slot;
  PortalWindowSender window_queue;
  std::shared_ptr<PortalWindowSink> window;
  H264DecoderFactory make_decoder;
  std::shared_ptr<const Clock> clock;
};

void run_video_pipeline(PortalEventReceiver& events, PortalHandle& portal, PictureSlot& slot,
                        const PortalWindowSender& window_queue, PortalWindowSink& window,
                        const H264DecoderFactory& make_decoder, const Clock& clock);

// The pipeline thread's body: runs the pipeline, then lets go of everything
// it was given (closing the window's queue from this end).
void run_video_pipeline_thread(VideoPipelineParts parts);

}  // namespace pavrel
