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
#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/testing/win32/texture_picture.hpp"
#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/win32/d3d_device.hpp"

namespace pavrel::win::staging_copy_test {
namespace {

using namespace std::chrono_literals;

// The system's text for the code, else the code in hexadecimal.
std::string text(HRESULT code) {
  const std::string system = testing::format_message(static_cast<DWORD>(code));
  return system.empty() ? hex_code(static_cast<std::uint32_t>(code)) : system;
}

// The object's references, counted by taking one and giving it back.
ULONG references(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

Bytes pattern(std::uint32_t width, std::uint32_t height, std::uint8_t seed) {
  Bytes bytes(std::size_t{width} * 4 * height);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + seed);
  return bytes;
}

// A pool whose pictures are the queued textures, copied through one
// staging copy as a capture's are.
class TexturePool final : public CapturePool {
 public:
  explicit TexturePool(const D3DDevice& device, const CaptureCalls& calls = system_capture_calls())
      : copy(device, calls) {}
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
  // What each staging texture was asked for.
  std::vector<D3D11_TEXTURE2D_DESC> asked;
  CaptureCalls calls = system_capture_calls();
  calls.create_staging = [&](ID3D11Device& on, const D3D11_TEXTURE2D_DESC& wanted, ID3D11Texture2D** made) {
    asked.push_back(wanted);
    return system_capture_calls().create_staging(on, wanted, made);
  };
  auto pool = std::make_unique<TexturePool>(*device, calls);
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
    if (step.new_staging) {
      ASSERT_FALSE(asked.empty());
      const D3D11_TEXTURE2D_DESC& wanted = asked.back();
      EXPECT_EQ(std::pair(wanted.Width, wanted.Height), std::pair(step.width, step.height)) << "the texture's size";
      EXPECT_EQ(wanted.MipLevels, 1u);
      EXPECT_EQ(wanted.ArraySize, 1u);
      EXPECT_EQ(wanted.Format, DXGI_FORMAT_B8G8R8A8_UNORM);
      EXPECT_EQ(std::pair(wanted.SampleDesc.Count, wanted.SampleDesc.Quality), std::pair(1u, 0u));
      EXPECT_EQ(wanted.Usage, D3D11_USAGE_STAGING);
      EXPECT_EQ(wanted.BindFlags, 0u);
      EXPECT_EQ(wanted.CPUAccessFlags, UINT{D3D11_CPU_ACCESS_READ});
      EXPECT_EQ(wanted.MiscFlags, 0u);
    }
  }
  EXPECT_EQ(asked.size(), 3u) << "one staging texture for each new size";
}

TEST(StagingCopy, EachRefusedCallStopsTheCaptureWithItsTextAndHoldsNothing) {
  auto device = create_d3d_device();
  ASSERT_TRUE(device.has_value()) << device.error();
  struct Case {
    const char* what;
    HRESULT create_fails, map_fails;
    std::string expected;
    bool staging_kept;
  } const cases[] = {
      {"the staging texture", E_OUTOFMEMORY, S_OK, "Capture stopped: " + text(E_OUTOFMEMORY), false},
      {"its map", S_OK, DXGI_ERROR_DEVICE_REMOVED, "Capture stopped: " + text(DXGI_ERROR_DEVICE_REMOVED), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HRESULT create_fails = c.create_fails;
    HRESULT map_fails = c.map_fails;
    CaptureCalls calls = system_capture_calls();
    calls.create_staging = [&](ID3D11Device& on, const D3D11_TEXTURE2D_DESC& wanted, ID3D11Texture2D** made) {
      if (FAILED(create_fails)) return create_fails;
      return system_capture_calls().create_staging(on, wanted, made);
    };
    calls.map_staging = [&](ID3D11DeviceContext& on, ID3D11Texture2D& staging, D3D11_MAPPED_SUBRESOURCE* mapped) {
      if (FAILED(map_fails)) return map_fails;
      return system_capture_calls().map_staging(on, staging, mapped);
    };
    auto pool = std::make_unique<TexturePool>(*device, calls);
    TexturePool& textures = *pool;
    auto clock = std::make_shared<ManualClock>();
    testing::RecordingPowerCalls power;
    auto loop = start_capture_loop([&](bool) -> PlatformResult<OpenedCapture> {
      return OpenedCapture{std::move(pool), ContentSize{8, 4}};
    }, false, power, clock, [&](std::chrono::nanoseconds pause) { clock->advance(pause); });
    ASSERT_TRUE(loop.has_value());

    const Bytes bytes = pattern(8, 4, 7);
    ComPtr<ID3D11Texture2D> texture = testing::filled_texture(*device->device.get(), 8, 4, bytes);
    ASSERT_TRUE(texture);
    texture->AddRef();
    textures.queue.push_back({ComPtr<ID3D11Texture2D>(texture.get()), ContentSize{8, 4}});
    auto frame = (*loop)->next_frame(0ms);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), c.expected);
    EXPECT_EQ(references(texture.get()), 1u) << "the picture's texture is given back";
    EXPECT_EQ(textures.copy.staging() != nullptr, c.staging_kept);
    if (c.staging_kept) {
      EXPECT_EQ(references(textures.copy.staging()), 1u) << "only the copy holds its staging texture";
    }

    // The capture is stopped by its owner; the copy itself stays usable.
    create_fails = map_fails = S_OK;
    textures.queue.push_back({std::move(texture), ContentSize{8, 4}});
    frame = (*loop)->next_frame(0ms);
    ASSERT_TRUE(frame.has_value()) << frame.error();
    ASSERT_TRUE(frame->has_value());
    EXPECT_TRUE((*frame)->bytes == bytes) << "nothing was left mapped";
  }
}

}  // namespace
}  // namespace pavrel::win::staging_copy_test
