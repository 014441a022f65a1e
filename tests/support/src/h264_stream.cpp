#include "pavrel/testing/h264_stream.hpp"

#include <fstream>
#include <iterator>

namespace pavrel::win::testing {
namespace {

constexpr std::uint8_t kDelimiter = 9;

}  // namespace

std::vector<Bytes> access_units(std::span<const std::uint8_t> stream) {
  // Cut before every delimiter but the first, so that whatever precedes
  // the first stays with it.
  std::vector<std::size_t> cuts;
  bool first = true;
  for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1 || (stream[i + 3] & 0x1F) != kDelimiter) continue;
    if (!first) cuts.push_back(i > 0 && stream[i - 1] == 0 ? i - 1 : i);  // a four-byte start code
    first = false;
  }
  std::vector<Bytes> units;
  std::size_t from = 0;
  cuts.push_back(stream.size());
  for (const std::size_t to : cuts) {
    if (to > from) units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(from),
                                      stream.begin() + static_cast<std::ptrdiff_t>(to));
    from = to;
  }
  return units;
}

std::vector<VideoPacket> stream_packets(std::span<const std::uint8_t> stream, std::uint32_t width,
                                        std::uint32_t height) {
  std::vector<VideoPacket> packets;
  for (const Bytes& unit : access_units(stream)) {
    AnnexBSplit split = split_annex_b(unit);
    VideoPacket packet;
    packet.parameter_sets = std::move(split.parameter_sets);
    packet.sample = std::move(split.sample);
    packet.key_frame = split.key_frame;
    packet.width = width;
    packet.height = height;
    packet.pts_micros = packets.size();
    packets.push_back(std::move(packet));
  }
  return packets;
}

std::optional<Bytes> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace pavrel::win::testing
