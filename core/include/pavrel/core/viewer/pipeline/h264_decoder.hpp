#pragma once
// The platform's H.264 decoder as the video pipeline sees it. After it is
// made and after any failure it answers every packet with trouble until a
// packet flagged as a key frame arrives. Pictures are written into the
// decoder's one spare pixel buffer, which the pipeline refills with buffers
// it no longer needs, so a steady stream does not allocate.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "pavrel/base/bytes.hpp"
#include "pavrel/core/viewer/pipeline/picture.hpp"
#include "pavrel/proto/media_packet.hpp"

namespace pavrel {

struct DecodeNothingYet {};
struct DecodeTrouble {};
using DecodeResult = std::variant<Picture, DecodeNothingYet, DecodeTrouble>;

class H264Decoder {
 public:
  virtual ~H264Decoder() = default;
  // Width and height of a picture are each the smaller of the decoder's
  // output size and the packet's.
  virtual DecodeResult decode(const VideoPacket& packet) = 0;
  // Replaces (and frees) the spare pixel buffer.
  virtual void take_spare(Bytes buffer) = 0;
};

// Makes a decoder, or gives the reason it can't, as a sentence.
using H264DecoderFactory = std::function<std::expected<std::unique_ptr<H264Decoder>, std::string>()>;

}  // namespace pavrel
