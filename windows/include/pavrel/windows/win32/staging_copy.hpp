#pragma once
// The copy of captured textures where the processor reads them: one
// staging texture, re-made only when the texture's size changes. Windows
// only.

#include <cstdint>
#include <functional>

#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/d3d_device.hpp"

struct ID3D11Texture2D;

namespace pavrel::win {

class StagingCopy {
 public:
  // Through the calls' staging texture and its map.
  explicit StagingCopy(const D3DDevice& device, const CaptureCalls& calls = system_capture_calls());
  StagingCopy(const StagingCopy&) = delete;
  StagingCopy& operator=(const StagingCopy&) = delete;
  ~StagingCopy();

  // Copies the texture and maps the copy for reading until `unmap`.
  PlatformResult<MappedPicture> map(ID3D11Texture2D& texture);
  void unmap();
  // The staging texture in use, for the tests that watch it being reused.
  [[nodiscard]] ID3D11Texture2D* staging() const { return staging_.get(); }

 private:
  ID3D11Device* device_;
  ID3D11DeviceContext* context_;
  decltype(CaptureCalls::create_staging) create_staging_;
  decltype(CaptureCalls::map_staging) map_staging_;
  ComPtr<ID3D11Texture2D> staging_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool mapped_ = false;
};

}  // namespace pavrel::win
