#include "pavrel/testing/fake_h264_decoder.hpp"

#include <algorithm>

#include "pavrel/core/pixels.hpp"

namespace pavrel::testing {

FakeH264Decoder::FakeH264Decoder(std::shared_ptr<FakeDecoderScript> script) : script_(std::move(script)) {
  const std::size_t w = script_->width;
  const std::size_t h = script_->height;
  luma_.resize(w * h);
  for (std::size_t i = 0; i < luma_.size(); ++i) luma_[i] = static_cast<std::uint8_t>(16 + i % 220);
  chroma_.assign(w * (h / 2), 128);
}

void FakeDecoderScript::hold() {
  std::lock_guard locked(mutex);
  held = true;
}

void FakeDecoderScript::release() {
  {
    std::lock_guard locked(mutex);
    held = false;
  }
  changed.notify_all();
}

void FakeDecoderScript::release_one() {
  {
    std::lock_guard locked(mutex);
    ++let_go;
  }
  changed.notify_all();
}

bool FakeDecoderScript::wait_for_decoded(std::size_t count, std::chrono::seconds limit) const {
  std::unique_lock locked(mutex);
  return changed.wait_for(locked, limit, [&] { return seen_.decoded.size() >= count; });
}

DecodeResult FakeH264Decoder::decode(const VideoPacket& packet) {
  std::unique_lock held(script_->mutex);
  script_->seen_.decoded.push_back(packet.pts_micros);
  script_->changed.notify_all();
  script_->changed.wait(held, [&] { return !script_->held || script_->let_go > 0; });
  if (script_->held) --script_->let_go;
  if (packet.key_frame) armed_ = true;
  if (!armed_) return DecodeTrouble{};
  if (script_->failing.contains(packet.pts_micros)) {
    armed_ = false;
    return DecodeTrouble{};
  }
  if (script_->nothing_yet.contains(packet.pts_micros)) return DecodeNothingYet{};
  const std::uint32_t width = std::min(script_->width, packet.width);
  const std::uint32_t height = std::min(script_->height, packet.height);
  if (width == 0 || height == 0) return Picture{{}, width, height};
  if (!nv12_to_bgra(spare_, width, height, luma_, script_->width, chroma_, script_->width)) {
    armed_ = false;
    return DecodeTrouble{};
  }
  script_->seen_.buffers.push_back(spare_.data());
  Picture picture{std::move(spare_), width, height};
  spare_ = Bytes();
  return picture;
}

void FakeH264Decoder::take_spare(Bytes buffer) {
  std::lock_guard held(script_->mutex);
  ++script_->seen_.spares_taken;
  spare_ = std::move(buffer);
}

H264DecoderFactory fake_decoder_factory(std::shared_ptr<FakeDecoderScript> script) {
  return [script]() -> std::expected<std::unique_ptr<H264Decoder>, std::string> {
    {
      std::lock_guard held(script->mutex);
      if (script->creation_failure) return std::unexpected(*script->creation_failure);
      ++script->seen_.decoders_made;
    }
    return std::make_unique<FakeH264Decoder>(script);
  };
}

}  // namespace pavrel::testing
