#pragma once
// A stream's video thread: it captures the window, encodes the newest
// picture when the flow control lets it go and the writer's queue is within
// its bound, and queues it for the viewer as one Video frame. Its StreamControl is shared with the session, which sets
// the stop and key-frame flags and feeds the viewer's acknowledgements in.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <variant>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/base/oneshot.hpp"
#include "pavrel/base/queue.hpp"
#include "pavrel/core/channel/session.hpp"
#include "pavrel/core/host/host_activity.hpp"
#include "pavrel/core/host/host_options.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/host/session_input.hpp"
#include "pavrel/core/host/stream_flow.hpp"

namespace pavrel {

// What a session hands to each media thread of a stream; each thread keeps
// its own copy.
struct StreamContext {
  WriterSender writer;
  Sender<SessionInput> inbox;
  Clock::Instant origin;  // the session clock's zero
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<PlatformBackend> backend;
  HostActivityCallback activity;  // empty: nobody listens
  // What the writer's queue may hold before the thread drops what it makes:
  // a picture waits (and is replaced by a newer one), a sound packet goes.
  Held writer_bound{kWriterBoundItems, kWriterBoundBytes};

  // Whether the writer's queue is within its bound, so that what the
  // thread makes now may join it.
  [[nodiscard]] bool writer_has_room() const { return held_within(writer.gauge().held(), writer_bound); }
};

// Shared between the session thread and the stream's video thread.
struct StreamControl {
  // Absent until the stream's first encoder is made.
  Guarded<std::optional<StreamFlow>> flow{"flow"};
  std::atomic<bool> stop{false};
  std::atomic<bool> key_frame_request{false};
};

inline constexpr std::chrono::milliseconds kCaptureWait{10};

// Whole microseconds from the session clock's zero to the clock's now.
FlowTime session_micros(const Clock& clock, Clock::Instant origin);

// Frames the payload and queues it; a writer that has ended drops it.
void send_record(const WriterSender& writer, FrameKind kind, std::span<const std::uint8_t> payload);

// The viewer acknowledged a picture; ignored before the first encoder.
void on_frame_ack(StreamControl& control, std::uint64_t pts, const Clock& clock, Clock::Instant origin);

// The session's handle on a video thread.
struct VideoWorker {
  VideoWorker() = default;
  VideoWorker(VideoWorker&&) noexcept = default;
  VideoWorker& operator=(VideoWorker&& other) noexcept;
  // Stops the thread if nobody did.
  ~VideoWorker();

  std::shared_ptr<StreamControl> control;
  // Present until the session lets the thread send its first picture.
  std::optional<OneshotSender<std::monostate>> start;
  std::thread thread;

  // Lets the thread take its first picture; streamOpened must be queued
  // before this.
  void send_start();
  // Sets the stop flag and drops the start signal without waiting, so that
  // many streams stop together.
  void request_stop();
  // Sets the stop flag, drops the start signal and waits for the thread:
  // at most one pass, or the capture start while it is in it.
  void stop();
  // Whether the thread was started (the system may have had none to give).
  [[nodiscard]] bool started() const { return thread.joinable(); }
};

// Starts the thread on a copy of the window and returns without waiting for
// the capture; a worker that has not started when the system could not
// start a thread.
VideoWorker start_video_stream(std::uint32_t stream_id, const RemoteWindow& window, StreamContext context);

void run_video_stream(StreamContext context, std::shared_ptr<StreamControl> control, std::uint32_t stream_id,
                      OneshotReceiver<std::monostate> start, RemoteWindow window);

}  // namespace pavrel
