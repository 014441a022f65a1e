#pragma once
// An H.264 decoder for tests that decodes nothing: it answers trouble until a
// packet flagged as a key frame arms it, then turns its own NV12 picture into
// BGRA with nv12_to_bgra, in its spare buffer, at the smaller of its own size
// and the packet's. The test scripts creation failures, nothing-yet answers
// and failures that disarm it, and reads which buffers the pictures used.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pavrel/core/viewer/pipeline/h264_decoder.hpp"

namespace pavrel::testing {

struct FakeDecoderScript {
  std::uint32_t width = 64;
  std::uint32_t height = 48;
  // Creation fails with this text.
  std::optional<std::string> creation_failure;
  // Packets (by ptsMicros) answered with nothing yet.
  std::set<std::uint64_t> nothing_yet;
  // Packets (by ptsMicros) that fail and disarm the decoder.
  std::set<std::uint64_t> failing;

  // Read by the test; filled by the decoder.
  struct Seen {
    std::vector<std::uint64_t> decoded;         // every packet given, in order
    std::vector<const std::uint8_t*> buffers;  // the pixel buffer of each picture made
    std::size_t spares_taken = 0;
    std::size_t decoders_made = 0;
  };
  [[nodiscard]] Seen seen() const {
    std::lock_guard held(mutex);
    return seen_;
  }

  // A decoder slower than the host: from now on each decode waits, after
  // recording its packet, until let go, so that the host's packets queue up
  // in front of it.
  void hold();
  // Decodes run through again, the held one first.
  void release();
  // Only the decode held now goes on; the next one is held again.
  void release_one();
  // Waits until `count` packets have been given to the decoder; false when
  // the deadline passes first.
  bool wait_for_decoded(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(30)) const;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  bool held = false;
  // Decodes let go while held.
  std::size_t let_go = 0;
  Seen seen_;
};

class FakeH264Decoder final : public H264Decoder {
 public:
  explicit FakeH264Decoder(std::shared_ptr<FakeDecoderScript> script);
  DecodeResult decode(const VideoPacket& packet) override;
  void take_spare(Bytes buffer) override;

 private:
  std::shared_ptr<FakeDecoderScript> script_;
  Bytes luma_;
  Bytes chroma_;
  Bytes spare_;
  bool armed_ = false;
};

// A factory over the script.
H264DecoderFactory fake_decoder_factory(std::shared_ptr<FakeDecoderScript> script);

}  // namespace pavrel::testing
