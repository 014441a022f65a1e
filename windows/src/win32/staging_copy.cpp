// The staging texture that captured pictures are copied into and read
// from, kept while their size stays.
#include "pavrel/windows/win32/staging_copy.hpp"

#include <d3d11.h>

#include <span>

#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {

StagingCopy::StagingCopy(const D3DDevice& device, const CaptureCalls& calls)
    : device_(device.device.get()),
      context_(device.context.get()),
      create_staging_(calls.create_staging),
      map_staging_(calls.map_staging) {}

StagingCopy::~StagingCopy() { unmap(); }

PlatformResult<MappedPicture> StagingCopy::map(ID3D11Texture2D& texture) {
  unmap();
  D3D11_TEXTURE2D_DESC described{};
  texture.GetDesc(&described);
  if (!staging_ || described.Width != width_ || described.Height != height_) {
    D3D11_TEXTURE2D_DESC wanted{};
    wanted.Width = described.Width;
    wanted.Height = described.Height;
    wanted.MipLevels = 1;
    wanted.ArraySize = 1;
    wanted.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    wanted.SampleDesc.Count = 1;
    wanted.SampleDesc.Quality = 0;
    wanted.Usage = D3D11_USAGE_STAGING;
    wanted.BindFlags = 0;
    wanted.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    wanted.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> made;
    const HRESULT hr = create_staging_(*device_, wanted, made.out());
    if (FAILED(hr)) return std::unexpected(error_message(hr));
    staging_ = std::move(made);
    width_ = described.Width;
    height_ = described.Height;
  }
  context_->CopyResource(staging_.get(), &texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT hr = map_staging_(*context_, *staging_.get(), &mapped);
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  mapped_ = true;
  const std::size_t length = static_cast<std::size_t>(mapped.RowPitch) * height_;
  return MappedPicture{std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped.pData), length),
                       mapped.RowPitch, width_, height_};
}

void StagingCopy::unmap() {
  if (!mapped_) return;
  mapped_ = false;
  context_->Unmap(staging_.get(), 0);
}

}  // namespace pavrel::win
