#pragma once
// The binary payloads of video and sound frames, and the conversion between
// the encoder's H.264 Annex B stream and the length-prefixed units of a
// video packet.

#include <cstdint>
#include <span>
#include <vector>

#include "pavrel/proto/connection_error.hpp"
#include "pavrel/proto/frame.hpp"

namespace pavrel {

// A packet carries at most this many parameter sets, each at most this long.
inline constexpr std::size_t kMaxParameterSets = 255;
inline constexpr std::size_t kMaxParameterSetSize = 65'535;
inline constexpr std::size_t kVideoHeaderSize = 22;
inline constexpr std::size_t kSoundHeaderSize = 8;

struct VideoPacket {
  std::vector<Bytes> parameter_sets;  // SPS/PPS units without start codes
  Bytes sample;                       // other units, each with a 4-byte length
  std::uint64_t pts_micros = 0;
  std::uint32_t stream_id = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool key_frame = false;

  // Refuses a packet whose parameter sets would not fit the format (more
  // than 255, or one over 65,535 bytes) rather than writing it corrupt.
  [[nodiscard]] ConnResult<Bytes> serialize() const;
  static ConnResult<VideoPacket> parse(std::span<const std::uint8_t> payload);
  bool operator==(const VideoPacket&) const = default;
};

struct SoundPacket {
  std::uint32_t stream_id = 0;
  std::uint32_t sequence = 0;  // 10 ms frame number, counting frames not sent
  Bytes opus;                  // may be empty

  [[nodiscard]] Bytes serialize() const;
  static ConnResult<SoundPacket> parse(std::span<const std::uint8_t> payload);
  bool operator==(const SoundPacket&) const = default;
};

struct AnnexBSplit {
  std::vector<Bytes> parameter_sets;
  Bytes sample;
  bool key_frame = false;
  bool operator==(const AnnexBSplit&) const = default;
};

// Parameter sets, then the sample's units, each behind 00 00 00 01.
ConnResult<Bytes> video_sample_to_annex_b(const VideoPacket& packet);

// Splits one picture of encoder output: SPS/PPS to the parameter sets,
// access-unit delimiters dropped, the rest length-prefixed into the sample.
AnnexBSplit split_annex_b(std::span<const std::uint8_t> annex_b);

}  // namespace pavrel
