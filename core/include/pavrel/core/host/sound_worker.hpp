#pragma once
// A stream's sound thread and the session's handle to it. The thread
// captures the sound of the window's application, cuts it into 10 ms frames,
// encodes the audible ones while the stream is the sending one of its
// application, and hands the packets on. The capture, the session's inbox
// and the writer are reached through SoundStreamLinks, so the thread knows
// nothing of the platform or the session.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/base/io_error.hpp"
#include "pavrel/proto/media_packet.hpp"

namespace pavrel {

// A running capture of interleaved 48 kHz stereo samples. Destroying it ends
// the capture.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Waits at most `timeout` for sound: what was captured since the last read,
  // or nothing.
  virtual std::optional<std::vector<float>> read(std::chrono::milliseconds timeout) = 0;
};

struct SoundStreamLinks {
  // Starts the capture of the window's application, or says why it can't.
  std::move_only_function<std::expected<std::unique_ptr<SampleSource>, std::string>()> capture;
  // Tells the session the capture runs; false when the session is gone.
  std::move_only_function<bool()> started;
  // Tells the session the sound could not start, with the user's text.
  std::move_only_function<void(std::string)> failed;
  // Queues one packet for the viewer; a closed writer drops it.
  std::move_only_function<void(SoundPacket)> send;
};

inline constexpr std::chrono::milliseconds kSoundReadTimeout{10};

// The thread's body; returns when the stop flag is seen, or at once after a
// failed start.
void run_sound_stream(std::uint32_t stream_id, SoundStreamLinks links, std::shared_ptr<const std::atomic<bool>> sending,
                      std::shared_ptr<const std::atomic<bool>> stop);

class SoundWorker {
 public:
  SoundWorker(SoundWorker&&) noexcept = default;
  SoundWorker& operator=(SoundWorker&& other) noexcept;
  SoundWorker(const SoundWorker&) = delete;
  SoundWorker& operator=(const SoundWorker&) = delete;
  // Stops the thread if nobody did.
  ~SoundWorker();

  // Whether this stream is the one of its application that sends.
  void set_sending(bool sending);
  [[nodiscard]] bool sending() const;

  // Sets the stop flag without waiting, so that many streams stop together.
  void request_stop();
  // Sets the stop flag and waits for the thread: one pass of its loop (a
  // read plus the encoding of what was read), or the start of the capture
  // and of the encoder when it is still there.
  void stop();

  // Set by the session once it handled the thread's report that it runs.
  bool started = false;

 private:
  friend std::expected<SoundWorker, IoError> start_sound_stream(std::uint32_t stream_id, SoundStreamLinks links);
  SoundWorker() = default;

  std::shared_ptr<std::atomic<bool>> sending_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::thread thread_;
};

// Starts the sound thread (not sending at first) and returns at once; the
// system's words when it would not start one.
std::expected<SoundWorker, IoError> start_sound_stream(std::uint32_t stream_id, SoundStreamLinks links);

}  // namespace pavrel
