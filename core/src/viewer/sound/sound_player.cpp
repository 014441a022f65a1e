#include "pavrel/core/viewer/sound/sound_player.hpp"

#include <opus/opus.h>

#include <algorithm>

namespace pavrel {

namespace {
constexpr int kRate = 48'000;
constexpr int kChannels = 2;
constexpr int kLargestFrames = 5'760;  // 120 ms
constexpr std::size_t kSilenceSamples = 960;  // 10 ms
}  // namespace

std::expected<std::shared_ptr<SoundPlayer>, std::string> SoundPlayer::create(std::shared_ptr<const Clock> clock) {
  int error = OPUS_OK;
  ::OpusDecoder* decoder = opus_decoder_create(kRate, kChannels, &error);
  if (decoder == nullptr || error != OPUS_OK) {
    if (decoder != nullptr) opus_decoder_destroy(decoder);
    return std::unexpected("libopus couldn't make a decoder (" + std::to_string(error) + ")");
  }
  return std::shared_ptr<SoundPlayer>(new SoundPlayer(decoder, std::move(clock)));
}

std::shared_ptr<SoundPlayer> SoundPlayer::without_decoder(std::shared_ptr<const Clock> clock) {
  return std::shared_ptr<SoundPlayer>(new SoundPlayer(nullptr, std::move(clock)));
}

SoundPlayer::SoundPlayer(::OpusDecoder* decoder, std::shared_ptr<const Clock> clock)
    : decoder_(decoder),
      decoder_state_("decoder",
                     DecoderState{decoder, std::vector<float>(decoder != nullptr ? kLargestFrames * kChannels : 0)}),
      buffer_("buffer"),
      heard_("heard"),
      clock_(clock ? std::move(clock) : system_clock()) {}

SoundPlayer::~SoundPlayer() {
  if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
}

void SoundPlayer::push_packet(std::span<const std::uint8_t> opus) {
  if (muted_.load()) return;
  if (decoder_ != nullptr) {
    // Decoded under "decoder" alone, then copied in under "buffer" alone, so
    // the device's thread never waits for a decode.
    // Only what libopus wrote is kept, so the decode space needs no clearing.
    std::vector<float> samples;
    // An empty packet would make libopus conceal a lost packet of the full
    // 120 ms; it stands for at most 10 ms, so it is silence like any packet
    // that doesn't decode.
    int frames = OPUS_INVALID_PACKET;
    if (!opus.empty()) {
      auto state = decoder_state_.lock();
      frames = opus_decode_float(state->opus, opus.data(), static_cast<opus_int32>(opus.size()),
                                 state->decoded.data(), kLargestFrames, 0);
      if (frames >= 0) {
        const auto count = std::min(static_cast<std::size_t>(frames) * kChannels, state->decoded.size());
        samples.assign(state->decoded.begin(), state->decoded.begin() + static_cast<std::ptrdiff_t>(count));
      }
    }
    // Undecodable: 10 ms of silence in its place, nothing reported.
    if (frames < 0) samples.assign(kSilenceSamples, 0.0F);
    buffer_.lock()->write(samples);
  }
  {
    auto heard = heard_.lock();
    *heard = clock_->now();
  }
  heard_changed_.notify_all();
}

void SoundPlayer::read(std::span<float> out) {
  if (decoder_ == nullptr) {
    std::fill(out.begin(), out.end(), 0.0F);
    return;
  }
  buffer_.lock()->read(out);
}

bool SoundPlayer::set_muted(bool muted) {
  const bool previous = muted_.exchange(muted);
  if (muted) clear_buffer();
  return previous;
}

void SoundPlayer::clear_buffer() {
  if (decoder_ != nullptr) buffer_.lock()->clear();
}

void SoundPlayer::stop() {
  stopped_.store(true);
  {
    // Taken so that a waiter between its test and its sleep cannot miss the wake.
    auto heard = heard_.lock();
  }
  heard_changed_.notify_all();
}

bool SoundPlayer::wait_until_heard() {
  auto heard = heard_.lock();
  heard_changed_.wait(heard.native(), [&] { return heard->has_value() || stopped_.load(); });
  return heard->has_value() && !stopped_.load();
}

void SoundPlayer::clear_heard() { heard_.lock()->reset(); }

bool SoundPlayer::is_quiet() {
  auto heard = heard_.lock();
  return !heard->has_value() || clock_->now() - **heard >= kQuietAfter;
}

void SoundPlayer::sleep_until(std::chrono::nanoseconds duration) {
  const auto deadline = clock_->now() + duration;
  auto heard = heard_.lock();
  (void)clock_->wait_until(heard.native(), heard_changed_, deadline, [&] { return stopped_.load(); });
}

}  // namespace pavrel
