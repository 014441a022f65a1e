#pragma once
// A picture of a Direct3D texture, copied out through a staging copy: how
// tests feed a capture loop with textures of their own. Windows only.

#include <memory>

#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/staging_copy.hpp"

namespace pavrel::win::testing {

// A picture of the texture with the content size, copied through `copy`;
// unmapped when dropped.
std::unique_ptr<PooledPicture> texture_picture(ComPtr<ID3D11Texture2D> texture, ContentSize content,
                                               StagingCopy& copy);

}  // namespace pavrel::win::testing
