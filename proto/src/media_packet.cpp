#include "pavrel/proto/media_packet.hpp"

#include <cstring>

#include "pavrel/base/peer_memory.hpp"
#include "pavrel/proto/big_endian.hpp"

namespace pavrel {
namespace {

ConnectionError cut_short(const char* thing) {
  return ConnectionError::Malformed{std::string("a ") + thing + " cut short"};
}

constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

}  // namespace

ConnResult<Bytes> VideoPacket::serialize() const {
  if (parameter_sets.size() > kMaxParameterSets) {
    return std::unexpected(ConnectionError::Malformed{
        "a video packet with " + std::to_string(parameter_sets.size()) + " parameter sets, over the limit of 255"});
  }
  std::size_t size = kVideoHeaderSize + sample.size();
  for (const Bytes& set : parameter_sets) {
    if (set.size() > kMaxParameterSetSize) {
      return std::unexpected(ConnectionError::Malformed{"a parameter set of " + std::to_string(set.size()) +
                                                        " bytes, over the limit of 65535"});
    }
    size += 2 + set.size();
  }
  Bytes out(size);
  std::uint8_t* p = out.data();
  be::put32(p, stream_id);
  p[4] = key_frame ? 1 : 0;
  be::put64(p + 5, pts_micros);
  be::put32(p + 13, width);
  be::put32(p + 17, height);
  p[21] = static_cast<std::uint8_t>(parameter_sets.size());
  p += kVideoHeaderSize;
  for (const Bytes& set : parameter_sets) {
    be::put16(p, static_cast<std::uint16_t>(set.size()));
    if (!set.empty()) std::memcpy(p + 2, set.data(), set.size());
    p += 2 + set.size();
  }
  if (!sample.empty()) std::memcpy(p, sample.data(), sample.size());
  return out;
}

ConnResult<VideoPacket> VideoPacket::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < kVideoHeaderSize) return std::unexpected(cut_short("video packet"));
  const std::uint8_t* p = payload.data();
  VideoPacket packet;
  packet.stream_id = be::get32(p);
  packet.key_frame = p[4] == 1;
  packet.pts_micros = be::get64(p + 5);
  packet.width = be::get32(p + 13);
  packet.height = be::get32(p + 17);
  const std::size_t count = p[21];
  std::size_t at = kVideoHeaderSize;
  packet.parameter_sets.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (payload.size() - at < 2) return std::unexpected(cut_short("video packet"));
    const std::size_t length = be::get16(p + at);
    at += 2;
    if (payload.size() - at < length) return std::unexpected(cut_short("video packet"));
    packet.parameter_sets.emplace_back(p + at, p + at + length);
    at += length;
  }
  packet.sample.assign(p + at, p + payload.size());
  return packet;
}

Bytes SoundPacket::serialize() const {
  Bytes out(kSoundHeaderSize + opus.size());
  be::put32(out.data(), stream_id);
  be::put32(out.data() + 4, sequence);
  if (!opus.empty()) std::memcpy(out.data() + kSoundHeaderSize, opus.data(), opus.size());
  return out;
}

ConnResult<SoundPacket> SoundPacket::parse(std::span<const std::uint8_t> payload) {
  if (payload.size() < kSoundHeaderSize) return std::unexpected(cut_short("sound packet"));
  SoundPacket packet;
  packet.stream_id = be::get32(payload.data());
  packet.sequence = be::get32(payload.data() + 4);
  packet.opus.assign(payload.begin() + kSoundHeaderSize, payload.end());
  return packet;
}

ConnResult<Bytes> video_sample_to_annex_b(const VideoPacket& packet) {
  // Each parameter set goes behind a start code; the sample's units keep
  // their places, since each unit's 4-byte length becomes a 4-byte start
  // code, so the sample is copied whole and its lengths overwritten. The
  // copy is as large as the host's packet: memory refused for it fails that
  // packet with our words instead of throwing out of the pipeline.
  std::size_t sets = 0;
  for (const Bytes& set : packet.parameter_sets) sets += sizeof(kStartCode) + set.size();
  Bytes out;
  if (!resize_for_peer(out, sets)) return std::unexpected(ConnectionError::OutOfMemory{});
  std::uint8_t* p = out.data();
  for (const Bytes& set : packet.parameter_sets) {
    std::memcpy(p, kStartCode, sizeof(kStartCode));
    if (!set.empty()) std::memcpy(p + sizeof(kStartCode), set.data(), set.size());
    p += sizeof(kStartCode) + set.size();
  }
  if (!append_for_peer(out, packet.sample)) return std::unexpected(ConnectionError::OutOfMemory{});
  const std::span<std::uint8_t> sample = std::span<std::uint8_t>(out).subspan(sets);
  std::size_t at = 0;
  while (at < sample.size()) {
    if (sample.size() - at < 4) return std::unexpected(cut_short("video sample"));
    const std::size_t length = be::get32(sample.data() + at);
    std::memcpy(sample.data() + at, kStartCode, sizeof(kStartCode));
    at += 4;
    if (sample.size() - at < length) return std::unexpected(cut_short("video sample"));
    at += length;
  }
  return out;
}

AnnexBSplit split_annex_b(std::span<const std::uint8_t> in) {
  // Positions just after each 00 00 01; a start code found continues the
  // scan behind it.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 3 <= in.size();) {
    if (in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 3;
    } else {
      ++i;
    }
  }
  AnnexBSplit out;
  for (std::size_t n = 0; n < starts.size(); ++n) {
    const std::size_t begin = starts[n];
    std::size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : in.size();
    // Trailing zeros belong to a 4-byte start code or to stream padding.
    while (end > begin && in[end - 1] == 0) --end;
    if (end == begin) continue;
    const auto unit = in.subspan(begin, end - begin);
    const int type = unit[0] & 0x1f;
    if (type == 9) continue;
    if (type == 7 || type == 8) {
      out.parameter_sets.emplace_back(unit.begin(), unit.end());
      continue;
    }
    const std::size_t at = out.sample.size();
    out.sample.resize(at + 4);
    be::put32(out.sample.data() + at, static_cast<std::uint32_t>(unit.size()));
    append(out.sample, unit);
    if (type == 5) out.key_frame = true;
  }
  return out;
}

}  // namespace pavrel
