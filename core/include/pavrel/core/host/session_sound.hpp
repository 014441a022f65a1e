#pragma once
// The sound of a host session's streams: starting and stopping each
// stream's sound thread, and letting one stream per application play, as
// the sound rules decide.

#include <cstdint>
#include <string>

#include "pavrel/core/host/host_stream.hpp"
#include "pavrel/core/host/session_links.hpp"
#include "pavrel/core/host/sound_rules.hpp"
#include "pavrel/proto/control_message.hpp"

namespace pavrel {

class SessionSound {
 public:
  // A stream was opened for a window of the application: the n-th opening
  // of the session.
  void opened(std::uint32_t stream_id, std::string bundle_id, std::uint64_t opening);
  // The stream is gone, whichever way it left (its thread was stopped with
  // it): another open stream of its application may now play, and is told.
  void closed(std::uint32_t stream_id, HostStreams& streams, const SessionLinks& links);
  // Every stream is gone at once: none is left to play or to be told.
  void closed_all() { sounds_.clear(); }

  // Starts the stream's sound thread when the stream is open, wants sound
  // and has none.
  void start(std::uint32_t stream_id, HostStreams& streams, const SessionLinks& links);
  void set(const ControlMessage::SetSound& message, HostStreams& streams, const SessionLinks& links);
  void started(std::uint32_t stream_id, HostStreams& streams, const SessionLinks& links);
  void failed(std::uint32_t stream_id, SoundState state, HostStreams& streams, const SessionLinks& links);

 private:
  // Carries out what the sound rules decided about the stream.
  void apply(std::uint32_t stream_id, SoundActions actions, HostStreams& streams, const SessionLinks& links);

  // The sound rules' view of every open stream, under the same ids.
  StreamSounds sounds_;
};

}  // namespace pavrel
