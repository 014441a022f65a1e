// The Direct3D copy of captured pictures: textures the test fills, handed
// to the capture loop through a pool of its own, come out byte for byte
// through one reused staging texture (Wine has no Windows.Graphics.Capture,
// but it has Direct3D 11).

#include "pavrel/windows/win32/staging_copy.hpp"

#include <d3d11.h>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "pavrel/testing/manual_clock.hpp"
#include "pavrel/testing/recording_power_calls.hpp"
#include "pavrel/testing/win32/scripted_capture.hpp"
#include "pavrel/testing/win32/texture_picture.hpp"
#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/win32/d3d_device.hpp"

namespace pavrel::win::staging_copy_test {
namespace {

using namespace std::chrono_literals;

Bytes pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  Bytes bytes(std::size_t{width} * 4 * height);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

// A pool whose pictures are the queued textures, copied through one
// staging copy as a capture's are.
class TexturePool final : public CapturePool {
 public:
  explicit TexturePool(const D3DDevice& device) : copy(device) {}
  StagingCopy copy;
  struct Queued {
    ComPtr<ID3D11Texture2D> texture;
    ContentSize content;
  };
  std::deque<Queued> queue;

  [[nodiscard]] bool closed() const override { return false; }
  std::unique_ptr<PooledPicture> try_next() override {
    if (queue.empty()) return nullptr;
    Queued next = std::move(queue.front());
    queue.pop_front();
    return testing::texture_picture(std::move(next.texture), next.content, copy);
  }
  PlatformResult<void> recreate(ContentSize) override { return {}; }
  PlatformResult<void> start() override { return {}; }
  void close() override {}
};

TEST(StagingCopy, TestFilledTexturesComeOutByteForByte) {
  auto device = create_d3d_device();
  ASSERT_TRUE(device.has_value()) << device.error();
  auto pool = std::make_unique<TexturePool>(*device);
  TexturePool& textures = *pool;
  auto clock = std::make_shared<ManualClock>();
  testing::RecordingPowerCalls power;
  auto loop = start_capture_loop([&](bool) -> PlatformResult<OpenedCapture> {
    return OpenedCapture{std::move(pool), ContentSize{33, 17}};
  }, false, power, clock, [&](std::chrono::nanoseconds pause) { clock->advance(pause); });
  ASSERT_TRUE(loop.has_value());

  struct Step {
    const char* what;
    std::uint32_t width, height;
    ContentSize content;
    std::uint32_t out_width, out_height;
    bool new_staging;
  } const steps[] = {
      {"an odd width", 33, 17, {33, 17}, 33, 17, true},
      {"the same size reuses the staging texture", 33, 17, {33, 17}, 33, 17, false},
      {"content smaller than its texture", 33, 17, {20, 9}, 20, 9, false},
      {"a new size replaces it", 1280, 720, {1280, 720}, 1280, 720, true},
      {"one pixel", 1, 1, {0, 0}, 1, 1, true},
  };
  ID3D11Texture2D* staging = nullptr;
  std::uint8_t seed = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const Bytes bytes = pattern(step.width, step.height, ++seed);
    ComPtr<ID3D11Texture2D> texture = testing::filled_texture(*device->device.get(), step.width, step.height, bytes);
    ASSERT_TRUE(texture);
    textures.queue.push_back({std::move(texture), step.content});
    auto frame = (*loop)->next_frame(0ms);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    ASSERT_TRUE(frame->has_value());
    EXPECT_EQ((*frame)->width, step.out_width);
    EXPECT_EQ((*frame)->height, step.out_height);
    Bytes expected;
    for (std::uint32_t row = 0; row < step.out_height; ++row) {
      const auto start = bytes.begin() + std::size_t{row} * step.width * 4;
      expected.insert(expected.end(), start, start + std::size_t{step.out_width} * 4);
    }
    EXPECT_TRUE((*frame)->bytes == expected);
    EXPECT_EQ(textures.copy.staging() != staging, step.new_staging);
    staging = textures.copy.staging();
  }
}

}  // namespace
}  // namespace pavrel::win::staging_copy_test
