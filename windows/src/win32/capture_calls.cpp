// The system's own calls behind a window capture's objects, with what
// a system may not export found at run time.
#include "pavrel/windows/win32/capture_calls.hpp"

#include <d3d11.h>
#include <dxgi.h>
#include <roapi.h>

#include <cwchar>
#include <utility>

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
HRESULT make_winrt_device(const CaptureSystemFunctions& functions, IDXGIDevice* device, IInspectable** made) {
  *made = nullptr;
  HMODULE d3d11 = functions.module_handle(L"d3d11.dll");
  if (d3d11 == nullptr) d3d11 = functions.load_library(L"d3d11.dll");
  if (d3d11 == nullptr) return last_error_hresult();
  const FARPROC found = functions.find_function(d3d11, "CreateDirect3D11DeviceFromDXGIDevice");
  if (found == nullptr) return last_error_hresult();
  return reinterpret_cast<CreateWinRtDeviceFn>(reinterpret_cast<void*>(found))(device, made);
}

HRESULT find_activation_factory(const CaptureSystemFunctions& functions, const wchar_t* class_name, REFIID iid,
                                void** factory) {
  *factory = nullptr;
  HSTRING_HEADER header{};
  HSTRING name = nullptr;
  const HRESULT hr =
      functions.string_reference(class_name, static_cast<UINT32>(wcslen(class_name)), &header, &name);
  if (FAILED(hr)) return hr;
  return functions.activation_factory(name, iid, factory);
}

HRESULT system_create_device(DeviceKind kind, ID3D11Device** device, ID3D11DeviceContext** context) {
  const D3D_DRIVER_TYPE type = kind == DeviceKind::hardware ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP;
  return D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                           device, nullptr, context);
}

HRESULT system_create_staging(ID3D11Device& device, const D3D11_TEXTURE2D_DESC& wanted, ID3D11Texture2D** made) {
  return device.CreateTexture2D(&wanted, nullptr, made);
}

HRESULT system_map_staging(ID3D11DeviceContext& context, ID3D11Texture2D& staging,
                           D3D11_MAPPED_SUBRESOURCE* mapped) {
  return context.Map(&staging, 0, D3D11_MAP_READ, 0, mapped);
}

}  // namespace

const CaptureSystemFunctions& system_capture_functions() {
  static const CaptureSystemFunctions functions{GetModuleHandleW, LoadLibraryW, GetProcAddress,
                                                WindowsCreateStringReference, RoGetActivationFactory};
  return functions;
}

CaptureCalls capture_calls_over(CaptureSystemFunctions functions) {
  CaptureCalls calls;
  calls.create_device = system_create_device;
  calls.winrt_device = [functions](IDXGIDevice* device, IInspectable** made) {
    return make_winrt_device(functions, device, made);
  };
  calls.activation_factory = [functions](const wchar_t* class_name, REFIID iid, void** factory) {
    return find_activation_factory(functions, class_name, iid, factory);
  };
  calls.create_staging = system_create_staging;
  calls.map_staging = system_map_staging;
  return calls;
}

const CaptureCalls& system_capture_calls() {
  static const CaptureCalls calls = capture_calls_over(system_capture_functions());
  return calls;
}

}  // namespace pavrel::win
