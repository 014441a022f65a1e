// A Direct3D 11 device through the capture's calls: hardware, else WARP.
#include "pavrel/windows/win32/d3d_device.hpp"

#include <d3d11.h>

#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {

PlatformResult<D3DDevice> create_d3d_device(const CaptureCalls& calls) {
  return choose_device([&](DeviceKind kind) -> PlatformResult<D3DDevice> {
    D3DDevice made;
    const HRESULT hr = calls.create_device(kind, made.device.out(), made.context.out());
    if (FAILED(hr)) return std::unexpected(error_message(hr));
    return made;
  });
}

}  // namespace pavrel::win
