#pragma once
// A portal's sound: the feeder decodes each arriving Opus packet and puts it
// in the jitter buffer; the playback thread waits until sound is heard, reads
// the buffer from the device's real-time thread, and closes the device once
// sound has stopped arriving for 2 s. Decoding happens under "decoder" alone
// and never holds up a read, which takes "buffer" alone and never allocates;
// "heard" is taken alone too.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pavrel/base/clock.hpp"
#include "pavrel/base/guarded.hpp"
#include "pavrel/core/viewer/sound/jitter_buffer.hpp"

struct OpusDecoder;  // libopus's own state, kept out of this header

namespace pavrel {

inline constexpr auto kQuietAfter = std::chrono::seconds(2);

class SoundPlayer {
 public:
  // With a libopus decoder (48 kHz, two channels), or the sentence saying
  // why none could be made.
  static std::expected<std::shared_ptr<SoundPlayer>, std::string> create(
      std::shared_ptr<const Clock> clock = system_clock());
  // Decodes nothing; the playback side plays silence while packets arrive.
  static std::shared_ptr<SoundPlayer> without_decoder(std::shared_ptr<const Clock> clock = system_clock());

  ~SoundPlayer();
  SoundPlayer(const SoundPlayer&) = delete;
  SoundPlayer& operator=(const SoundPlayer&) = delete;

  // One arriving packet. A packet libopus can't decode becomes 10 ms of
  // silence. While muted nothing happens at all, not even "heard".
  void push_packet(std::span<const std::uint8_t> opus);
  // Fills all of `out` with interleaved samples (silence without a decoder).
  void read(std::span<float> out);
  // Gives the previous flag; muting empties the buffer.
  bool set_muted(bool muted);
  [[nodiscard]] bool muted() const { return muted_.load(); }
  // Empties the buffer (the host's sound went off or the connection went).
  void clear_buffer();

  // For good; wakes every wait.
  void stop();
  [[nodiscard]] bool stopped() const { return stopped_.load(); }
  // True once sound has arrived; false when the player is stopped.
  bool wait_until_heard();
  void clear_heard();
  // No sound has arrived for 2 s, or none since the last clear.
  [[nodiscard]] bool is_quiet();
  // Returns once `duration` has passed on the player's clock or the player
  // is stopped.
  void sleep_until(std::chrono::nanoseconds duration);

  // Whether the playback thread has its device open and playing; set and
  // cleared by that thread alone, read by anyone. Gives the previous flag.
  bool set_playing(bool playing) { return playing_.exchange(playing); }
  [[nodiscard]] bool playing() const { return playing_.load(); }

  [[nodiscard]] bool has_decoder() const { return decoder_ != nullptr; }
  // The clock that "heard" and the sleeps follow; the playback loop times
  // its device checks on it too.
  [[nodiscard]] const Clock& clock() const { return *clock_; }
  // The buffer's target and what it holds, in frames, for tests.
  [[nodiscard]] std::uint64_t target_frames() { return buffer_.lock()->target(); }
  [[nodiscard]] std::uint64_t buffered_frames() { return buffer_.lock()->buffered_frames(); }

 private:
  SoundPlayer(::OpusDecoder* decoder, std::shared_ptr<const Clock> clock);

  // The libopus state and the space it decodes into (room for 120 ms).
  struct DecoderState {
    ::OpusDecoder* opus = nullptr;
    std::vector<float> decoded;
  };

  ::OpusDecoder* decoder_;  // owned; used only under "decoder"
  Guarded<DecoderState> decoder_state_;
  Guarded<JitterBuffer> buffer_;
  Guarded<std::optional<Clock::Instant>> heard_;
  std::condition_variable heard_changed_;
  std::atomic<bool> muted_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> playing_{false};
  std::shared_ptr<const Clock> clock_;
};

// The feeder's and the window's shared hold on a player: when the last hold
// goes, the player is stopped (the playback thread holds the player itself,
// not a hold, so it does not keep the sound going).
class SoundPlayerHold {
 public:
  explicit SoundPlayerHold(std::shared_ptr<SoundPlayer> player) : player_(std::move(player)) {}
  // A hold that owns the thread playing the player: it ends once the player
  // stops, and the hold joins it as it goes.
  SoundPlayerHold(std::shared_ptr<SoundPlayer> player, std::thread playback)
      : player_(std::move(player)), playback_(std::move(playback)) {}
  ~SoundPlayerHold() {
    if (player_) player_->stop();
    if (playback_.joinable()) playback_.join();
  }
  SoundPlayerHold(const SoundPlayerHold&) = delete;
  SoundPlayerHold& operator=(const SoundPlayerHold&) = delete;
  SoundPlayer& operator*() const { return *player_; }
  SoundPlayer* operator->() const { return player_.get(); }
  [[nodiscard]] const std::shared_ptr<SoundPlayer>& player() const { return player_; }

 private:
  std::shared_ptr<SoundPlayer> player_;
  std::thread playback_;
};

}  // namespace pavrel
