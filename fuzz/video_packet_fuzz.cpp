// Arbitrary video payloads: parsing either fails with the cut-short text or
// gives a packet that serializes back to the same bytes (but for the
// key byte); converting its
// sample never reads past the end. The same bytes also go through the
// encoder-side splitter, whose output must convert back cleanly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pavrel/proto/media_packet.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  auto packet = pavrel::VideoPacket::parse(input);
  if (packet) {
    // Only the key byte is normalised (any value but 1 reads as 0).
    pavrel::Bytes expected(data, data + size);
    expected[4] = expected[4] == 1 ? 1 : 0;
    auto bytes = packet->serialize();
    if (!bytes || *bytes != expected) std::abort();
    (void)pavrel::video_sample_to_annex_b(*packet);
  } else if (packet.error().message() != "Malformed: a video packet cut short") {
    std::abort();
  }

  const pavrel::AnnexBSplit split = pavrel::split_annex_b(input);
  pavrel::VideoPacket rebuilt;
  rebuilt.parameter_sets = split.parameter_sets;
  rebuilt.sample = split.sample;
  if (rebuilt.parameter_sets.size() <= pavrel::kMaxParameterSets && !pavrel::video_sample_to_annex_b(rebuilt)) {
    std::abort();
  }
  return 0;
}
