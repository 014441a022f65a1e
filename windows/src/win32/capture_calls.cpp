// The system's own calls behind a window capture's objects, with what
// a system may not export found at run time.
#include "pavrel/windows/win32/capture_calls.hpp"

#include <d3d11.h>
#include <dxgi.h>
#include <roapi.h>
#include <winstring.h>

#include <cwchar>

namespace pavrel::win {
namespace {

using CreateWinRtDeviceFn = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);

// The thread's last error as an HRESULT; a failure that left none still
// counts as one.
HRESULT last_error_hresult() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? E_FAIL : HRESULT_FROM_WIN32(error);
}

// Not exported by every system (Wine lacks it): found at run time, so that
// its absence is a message rather than a program that won't start.
HRESULT make_winrt_device(IDXGIDevice* device, IInspectable** made) {
  HMODULE d3d11 = GetModuleHandleW(L"d3d11.dll");
  if (d3d11 == nullptr) d3d11 = LoadLibraryW(L"d3d11.dll");
  if (d3d11 == nullptr) return last_error_hresult();
  auto* found = GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice");
  if (found == nullptr) return last_error_hresult();
  return reinterpret_cast<CreateWinRtDeviceFn>(reinterpret_cast<void*>(found))(device, made);
}

HRESULT system_activation_factory(const wchar_t* class_name, REFIID iid, void** factory) {
  HSTRING_HEADER header{};
  HSTRING name = nullptr;
  const HRESULT hr =
      WindowsCreateStringReference(class_name, static_cast<UINT32>(wcslen(class_name)), &header, &name);
  if (FAILED(hr)) return hr;
  return RoGetActivationFactory(name, iid, factory);
}

HRESULT system_create_device(DeviceKind kind, ID3D11Device** device, ID3D11DeviceContext** context) {
  const D3D_DRIVER_TYPE type = kind == DeviceKind::hardware ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP;
  return D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                           device, nullptr, context);
}

}  // namespace

const CaptureCalls& system_capture_calls() {
  static const CaptureCalls calls{system_create_device, make_winrt_device, system_activation_factory};
  return calls;
}

}  // namespace pavrel::win
