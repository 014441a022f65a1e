#pragma once
// The decoded sound waiting for the audio device: 48 kHz, two channels,
// interleaved floats. It starts handing sound out only once a target amount
// is buffered, raises the target after an audible underrun by the silence
// that was played plus 10 ms, lowers it slowly while arrival is steady, and
// skips ahead when far too much has piled up. Reads never allocate. Not
// locked itself: its owner holds one lock around every call.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pavrel {

class JitterBuffer {
 public:
  static constexpr std::uint64_t kCeiling = 9'600;   // frames, 200 ms
  static constexpr std::uint64_t kSlack = 4'800;     // frames, 100 ms
  static constexpr std::uint64_t kFloor = 1'920;     // frames, 40 ms
  static constexpr std::uint64_t kStep = 480;        // frames, 10 ms
  static constexpr std::uint64_t kAdjustEvery = 960'000;  // frames served, 20 s
  static constexpr std::size_t kCompactAfter = 48'000;    // samples read
  static constexpr float kAudible = 0.0001F;

  JitterBuffer();

  // Interleaved samples; an odd last sample is kept for the next pair.
  void write(std::span<const float> samples);
  // Fills the whole of `out` (interleaved), with silence where nothing is
  // buffered or play has not started.
  void read(std::span<float> out);
  // Back to buffering with nothing buffered; what was learnt (the target and
  // the level records) is kept.
  void clear();

  [[nodiscard]] std::uint64_t target() const { return target_; }
  [[nodiscard]] std::uint64_t buffered_frames() const { return (samples_.size() - read_index_) / 2; }
  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] std::uint64_t shortfall() const { return shortfall_; }
  [[nodiscard]] bool growth_pending() const { return pending_growth_; }

 private:
  void compact();

  bool pending_growth_ = false;
  std::uint64_t shortfall_ = 0;
  std::vector<float> samples_;
  std::uint64_t target_ = kFloor;
  std::size_t read_index_ = 0;
  std::uint64_t frames_served_ = 0;
  std::uint64_t highest_level_ = 0;
  std::optional<std::uint64_t> lowest_level_;
  float peak_ = 0.0F;
  bool started_ = false;
};

}  // namespace pavrel
