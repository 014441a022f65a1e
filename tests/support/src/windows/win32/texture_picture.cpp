// A picture of a Direct3D texture of the caller's, copied out through the
// staging copy.
#include "pavrel/testing/win32/texture_picture.hpp"

#include <d3d11.h>

#include <utility>

namespace pavrel::win::testing {
namespace {

class TexturePicture final : public PooledPicture {
 public:
  TexturePicture(ComPtr<ID3D11Texture2D> texture, ContentSize content, StagingCopy& copy)
      : texture_(std::move(texture)), content_(content), copy_(copy) {}
  ~TexturePicture() override { copy_.unmap(); }

  PlatformResult<ContentSize> content_size() override { return content_; }
  PlatformResult<MappedPicture> map() override { return copy_.map(*texture_.get()); }

 private:
  ComPtr<ID3D11Texture2D> texture_;
  ContentSize content_;
  StagingCopy& copy_;
};

}  // namespace

std::unique_ptr<PooledPicture> texture_picture(ComPtr<ID3D11Texture2D> texture, ContentSize content,
                                               StagingCopy& copy) {
  return std::make_unique<TexturePicture>(std::move(texture), content, copy);
}

}  // namespace pavrel::win::testing
