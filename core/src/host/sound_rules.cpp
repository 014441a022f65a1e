#include "pavrel/core/host/sound_rules.hpp"

#include <string_view>
#include <utility>

namespace pavrel {
namespace {

void append(SoundActions& to, SoundActions from) {
  to.stop_worker = to.stop_worker || from.stop_worker;
  to.start_worker = to.start_worker || from.start_worker;
  for (auto& s : from.sending) to.sending.push_back(s);
  for (auto& n : from.notices) to.notices.push_back(std::move(n));
}

}  // namespace

SoundActions assign_sound(StreamSounds& streams) {
  // The chosen stream of each application: the largest opening number.
  std::map<std::string_view, std::uint32_t> chosen;
  for (const auto& [id, s] : streams) {
    if (s.phase != SoundPhase::Started) continue;
    const auto it = chosen.find(s.bundle_id);
    if (it == chosen.end() || streams.at(it->second).opening < s.opening) chosen[s.bundle_id] = id;
  }
  SoundActions actions;
  for (auto& [id, s] : streams) {
    if (s.phase != SoundPhase::Started) continue;
    const bool sends = chosen.at(s.bundle_id) == id;
    s.sending = sends;
    actions.sending.push_back({id, sends});
    SoundState state = sends ? SoundState(SoundState::Playing{}) : SoundState(SoundState::Elsewhere{});
    if (s.state == state) continue;
    s.state = state;
    actions.notices.push_back({id, std::move(state)});
  }
  return actions;
}

SoundActions sound_closed(StreamSounds& streams, std::uint32_t stream_id) {
  if (streams.erase(stream_id) == 0) return {};
  return assign_sound(streams);
}

SoundActions start_sound(StreamSounds& streams, std::uint32_t stream_id) {
  SoundActions actions;
  const auto it = streams.find(stream_id);
  if (it == streams.end() || !it->second.wanted || it->second.phase != SoundPhase::None) return actions;
  it->second.phase = SoundPhase::Starting;
  it->second.sending = false;
  actions.start_worker = true;
  return actions;
}

SoundActions set_sound(StreamSounds& streams, std::uint32_t stream_id, bool on) {
  SoundActions actions;
  const auto it = streams.find(stream_id);
  if (it == streams.end()) return actions;
  auto& s = it->second;
  s.wanted = on;
  if (on) return start_sound(streams, stream_id);
  actions.stop_worker = s.phase != SoundPhase::None;
  s.phase = SoundPhase::None;
  s.sending = false;
  s.state = SoundState::Off{};
  actions.notices.push_back({stream_id, SoundState::Off{}});
  append(actions, assign_sound(streams));
  return actions;
}

SoundActions sound_started(StreamSounds& streams, std::uint32_t stream_id) {
  const auto it = streams.find(stream_id);
  if (it == streams.end() || it->second.phase == SoundPhase::None) return {};
  it->second.phase = SoundPhase::Started;
  return assign_sound(streams);
}

SoundActions sound_failed(StreamSounds& streams, std::uint32_t stream_id, SoundState state) {
  SoundActions actions;
  const auto it = streams.find(stream_id);
  if (it == streams.end()) return actions;
  auto& s = it->second;
  actions.stop_worker = s.phase != SoundPhase::None;
  s.phase = SoundPhase::None;
  s.sending = false;
  s.state = state;
  actions.notices.push_back({stream_id, std::move(state)});
  return actions;
}

}  // namespace pavrel
