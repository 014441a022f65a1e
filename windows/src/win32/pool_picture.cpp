// A frame of the capture's pool as a picture: its content size, and its
// surface's texture copied out for reading.
#include "pool_picture.hpp"

#include <d3d11.h>

#include <utility>

#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

class PoolPicture final : public PooledPicture {
 public:
  PoolPicture(ComPtr<CaptureFrame> frame, StagingCopy& copy) : frame_(std::move(frame)), copy_(copy) {}
  // Unmapped first; then the texture, surface and frame go back.
  ~PoolPicture() override { copy_.unmap(); }

  PlatformResult<ContentSize> content_size() override {
    SizeInt32 size{};
    const HRESULT hr = frame_->get_ContentSize(&size);
    if (FAILED(hr)) return std::unexpected(error_message(hr, frame_.get(), kIidCaptureFrame));
    return ContentSize{size.Width, size.Height};
  }

  PlatformResult<MappedPicture> map() override {
    HRESULT hr = frame_->get_Surface(surface_.out());
    if (FAILED(hr)) return std::unexpected(error_message(hr, frame_.get(), kIidCaptureFrame));
    ComPtr<DxgiInterfaceAccess> access;
    hr = surface_->QueryInterface(kIidDxgiInterfaceAccess, access.out_void());
    if (SUCCEEDED(hr)) hr = access->GetInterface(__uuidof(ID3D11Texture2D), texture_.out_void());
    if (FAILED(hr)) return std::unexpected(error_message(hr));
    return copy_.map(*texture_.get());
  }

 private:
  ComPtr<CaptureFrame> frame_;
  ComPtr<WinRtSurface> surface_;
  ComPtr<ID3D11Texture2D> texture_;
  StagingCopy& copy_;
};

}  // namespace

std::unique_ptr<PooledPicture> pool_picture(ComPtr<CaptureFrame> frame, StagingCopy& copy) {
  return std::make_unique<PoolPicture>(std::move(frame), copy);
}

}  // namespace pavrel::win
