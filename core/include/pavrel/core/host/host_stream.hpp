#pragma once
// The session's record of one stream it serves: the window as the viewer
// knows it, what the viewer holds down in it, and the stream's threads.

#include <cstdint>
#include <map>
#include <optional>

#include "pavrel/base/clock.hpp"
#include "pavrel/core/host/held_input.hpp"
#include "pavrel/core/host/platform_backend.hpp"
#include "pavrel/core/host/sound_worker.hpp"
#include "pavrel/core/host/video_worker.hpp"

namespace pavrel {

// A stream one of whose threads (its picture's, its sound's) the system
// could not start.
inline constexpr const char* kStreamNotStarted = "This computer couldn't open the window now.";

struct HostStream {
  RemoteWindow window;  // as last sent to the viewer
  bool opened = false;  // streamOpened has been sent
  // What the viewer holds down through the events injected into the window.
  HeldInput held;
  VideoWorker video;
  // Present while a sound thread runs for the stream.
  std::optional<SoundWorker> sound;
  // The session's count of openStream requests that started a stream, this
  // one included.
  std::uint64_t order = 0;
  std::optional<TitleBar> title_bar;  // as last sent
  Clock::Instant title_bar_time;      // of the last probe's result
  bool title_bar_probe_running = false;

  // Tells the stream's threads to stop without waiting for them.
  void request_stop();
  // Ends the stream's threads, sound first: at most one pass of each loop,
  // or its capture start, is waited for.
  void stop();
};

// The streams a session serves, under the viewer's ids.
using HostStreams = std::map<std::uint32_t, HostStream>;

}  // namespace pavrel
