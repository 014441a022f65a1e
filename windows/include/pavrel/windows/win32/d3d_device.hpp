#pragma once
// The Direct3D 11 device a window capture copies its pictures with:
// hardware, else WARP. Windows only.

#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/win32/capture_calls.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

namespace pavrel::win {

// A device with its immediate context.
struct D3DDevice {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
};
PlatformResult<D3DDevice> create_d3d_device(const CaptureCalls& calls = system_capture_calls());

}  // namespace pavrel::win
