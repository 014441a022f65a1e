#pragma once
// Which stream of an application plays its sound. When several open streams
// show windows of the same application (the same bundleID), only the one
// opened last sends; the others keep capturing and counting, and the viewer
// is told that their sound plays elsewhere.
//
// The session keeps one StreamSound per open stream, beside the stream's
// sound worker, and lets these functions decide; it then carries out the
// returned actions (start or stop the worker, set its sending flag, send
// soundState) on the session thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/proto/stream_records.hpp"

namespace pavrel {

enum class SoundPhase : std::uint8_t {
  None,      // no sound thread
  Starting,  // thread started, its capture not yet running
  Started,   // the session handled the thread's report that it runs
};

struct StreamSound {
  std::string bundle_id;      // of the stream's window
  std::uint64_t opening = 0;  // the stream's opening number: later streams have larger ones
  bool wanted = true;         // the viewer's last setSound, on at first
  SoundPhase phase = SoundPhase::None;
  bool sending = false;              // the worker's sending flag as last set
  std::optional<SoundState> state;  // the state last told the viewer
  bool operator==(const StreamSound&) const = default;
};

using StreamSounds = std::map<std::uint32_t, StreamSound>;

struct SoundNotice {
  std::uint32_t stream_id = 0;
  SoundState state;
  bool operator==(const SoundNotice&) const = default;
};

struct SendingFlag {
  std::uint32_t stream_id = 0;
  bool sending = false;
  bool operator==(const SendingFlag&) const = default;
};

// What the session does after one decision, in this order: stop the
// stream's worker, start one, set the sending flags, send the notices.
struct SoundActions {
  bool stop_worker = false;
  bool start_worker = false;
  std::vector<SendingFlag> sending;
  std::vector<SoundNotice> notices;
  bool operator==(const SoundActions&) const = default;
};

// The rules: among streams whose sound has started, the latest opened of each
// application sends and is playing, the others are elsewhere. Every started
// stream gets its sending flag; a notice goes out only where the state
// changed. Streams without a started worker keep their state.
SoundActions assign_sound(StreamSounds& streams);

// The stream has left the open streams, whichever way (closed by the
// viewer, ended, failed), and its worker went with it: drops its entry and
// applies the rules again, so that another stream of the application may
// now play. An unknown stream changes nothing.
SoundActions sound_closed(StreamSounds& streams, std::uint32_t stream_id);

// Starts the stream's sound when it is open, wants sound and has no worker
// (after the stream became ready, or setSound on).
SoundActions start_sound(StreamSounds& streams, std::uint32_t stream_id);

// setSound from the viewer. On: starts the sound, tells nothing until the
// thread runs. Off: stops the worker, tells off, then applies the rules.
SoundActions set_sound(StreamSounds& streams, std::uint32_t stream_id, bool on);

// The sound thread's capture runs. Ignored when the sound was turned off
// meanwhile or the stream is gone.
SoundActions sound_started(StreamSounds& streams, std::uint32_t stream_id);

// The sound thread could not start: the worker is stopped and the viewer is
// told the state (unavailable with the thread's reason).
SoundActions sound_failed(StreamSounds& streams, std::uint32_t stream_id, SoundState state);

}  // namespace pavrel
