#include "pavrel/core/viewer/sound/jitter_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace pavrel {

namespace {
constexpr std::size_t kLargestPacketSamples = 11'520;
}

JitterBuffer::JitterBuffer() {
  // Room for everything a write may leave before it skips ahead or compacts,
  // so a steady stream does not grow the storage.
  samples_.reserve(kCompactAfter + 2 * (kCeiling + kSlack) + 2 * kLargestPacketSamples);
}

void JitterBuffer::write(std::span<const float> samples) {
  if (pending_growth_) {
    target_ = std::min(target_ + shortfall_ + kStep, kCeiling);
    pending_growth_ = false;
  }
  samples_.insert(samples_.end(), samples.begin(), samples.end());
  if (buffered_frames() > target_ + kSlack) read_index_ = samples_.size() - 2 * target_;
  if (!started_ && buffered_frames() >= target_) started_ = true;
  if (read_index_ > kCompactAfter) compact();
}

void JitterBuffer::read(std::span<float> out) {
  const std::uint64_t requested = out.size() / 2;
  const std::uint64_t available = started_ ? buffered_frames() : 0;
  const std::uint64_t given = std::min(available, requested);
  const float* from = samples_.data() + read_index_;
  std::copy(from, from + 2 * given, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(2 * given), out.end(), 0.0F);

  if (given > 0) {
    const std::uint64_t scanned = std::min<std::uint64_t>(given, 240);
    float peak = 0.0F;
    for (const float* s = from + 2 * (given - scanned); s != from + 2 * given; ++s) {
      const float magnitude = std::fabs(*s);
      if (magnitude > peak) peak = magnitude;  // NaN never wins
    }
    peak_ = peak;
    read_index_ += 2 * given;
  }

  if (given == requested) {
    if (peak_ > kAudible) {
      const std::uint64_t left = buffered_frames();
      highest_level_ = std::max(highest_level_, left);
      lowest_level_ = lowest_level_ ? std::min(*lowest_level_, left) : left;
    }
    frames_served_ += requested;
    if (frames_served_ >= kAdjustEvery) {
      const std::uint64_t need = lowest_level_ ? highest_level_ - *lowest_level_ + kStep : kFloor;
      if (target_ > need) target_ = std::max(target_ - kStep, std::max(need, kFloor));
      frames_served_ = 0;
      highest_level_ = 0;
      lowest_level_.reset();
    }
    return;
  }

  if (started_) {
    started_ = false;
    if (peak_ > kAudible) {
      pending_growth_ = true;
      shortfall_ = 0;
      frames_served_ = 0;
      highest_level_ = 0;
      lowest_level_.reset();
    }
    compact();
  }
  shortfall_ += requested - given;
}

void JitterBuffer::clear() {
  samples_.clear();
  read_index_ = 0;
  started_ = false;
  pending_growth_ = false;
  peak_ = 0.0F;
}

void JitterBuffer::compact() {
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(read_index_));
  read_index_ = 0;
}

}  // namespace pavrel
