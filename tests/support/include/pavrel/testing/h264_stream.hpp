#pragma once
// An H.264 elementary stream made by a test (Annex B, an access-unit
// delimiter before every picture) turned into the video packets a host
// would send, and its reference pictures read from a raw NV12 file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/proto/media_packet.hpp"

namespace pavrel::win::testing {

// The stream cut before each access-unit delimiter: one piece per picture
// (anything before the first delimiter joins the first piece).
std::vector<Bytes> access_units(std::span<const std::uint8_t> stream);

// One packet per access unit, with the size it states.
std::vector<VideoPacket> stream_packets(std::span<const std::uint8_t> stream, std::uint32_t width,
                                        std::uint32_t height);

std::optional<Bytes> read_file(const std::filesystem::path& path);

}  // namespace pavrel::win::testing
