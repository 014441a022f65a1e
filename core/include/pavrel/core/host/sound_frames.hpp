#pragma once
// The heart of a stream's sound thread, apart from the capture and the
// threads: it gathers the captured samples, cuts them into 10 ms frames,
// encodes each audible frame while the stream is the sending one, and
// numbers every frame, sent or not, so that the viewer can tell silence
// from loss.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "pavrel/core/host/opus_encoder.hpp"
#include "pavrel/proto/media_packet.hpp"

namespace pavrel {

// At least one value of magnitude 10^-6 or more (as a 32-bit float), or a
// NaN: a NaN is left to the encoder rather than taken for silence.
bool is_audible(std::span<const float> frame);

class SoundFrames {
 public:
  // One frame of 960 values to a packet; a failure drops the frame.
  using Encode = std::move_only_function<ConnResult<Bytes>(std::span<const float>)>;

  SoundFrames(std::uint32_t stream_id, Encode encode);
  SoundFrames(std::uint32_t stream_id, OpusEncoder encoder);

  // Appends what one read returned and handles every whole frame: the
  // packets of the audible frames encoded while `sending` was set, in
  // order. The flag is read once per frame. Whatever is left waits for the
  // next read.
  std::vector<SoundPacket> feed(std::span<const float> samples, const std::atomic<bool>& sending);

  // The number of the next frame; starts at 0 and wraps.
  [[nodiscard]] std::uint32_t sequence() const { return sequence_; }
  // Values waiting for a whole frame: fewer than 960 between feeds.
  [[nodiscard]] std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::uint32_t stream_id_;
  Encode encode_;
  std::vector<float> buffer_;
  std::size_t start_ = 0;  // first value not yet cut into a frame
  std::uint32_t sequence_ = 0;
};

}  // namespace pavrel
