#pragma once
// The system calls that give a window capture its objects, as one record,
// so that tests stand scripted objects in for what a system lacks (Wine
// has no Windows.Graphics.Capture). Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <inspectable.h>
#include <winstring.h>

#include <functional>

#include "pavrel/windows/capture_loop.hpp"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;
struct IDXGIDevice;
struct D3D11_TEXTURE2D_DESC;
struct D3D11_MAPPED_SUBRESOURCE;

namespace pavrel::win {

// Each answers as the call it stands for.
struct CaptureCalls {
  // D3D11CreateDevice with the capture's arguments, for the driver type.
  std::function<HRESULT(DeviceKind kind, ID3D11Device** device, ID3D11DeviceContext** context)> create_device;
  // CreateDirect3D11DeviceFromDXGIDevice, looked up at run time.
  std::function<HRESULT(IDXGIDevice* device, IInspectable** winrt_device)> winrt_device;
  // RoGetActivationFactory for the class named.
  std::function<HRESULT(const wchar_t* class_name, REFIID iid, void** factory)> activation_factory;
  // The device's CreateTexture2D of the staging texture pictures are
  // copied into, with no initial data.
  std::function<HRESULT(ID3D11Device& device, const D3D11_TEXTURE2D_DESC& wanted, ID3D11Texture2D** made)>
      create_staging;
  // The context's Map of the staging texture's subresource 0 for reading.
  std::function<HRESULT(ID3D11DeviceContext& context, ID3D11Texture2D& staging, D3D11_MAPPED_SUBRESOURCE* mapped)>
      map_staging;
};
const CaptureCalls& system_capture_calls();

// The system functions under the calls that find what a system may lack
// (the Windows Runtime device's call, the capture's classes), each
// answering as the function it stands for, so that tests reach each of
// their failures.
struct CaptureSystemFunctions {
  std::function<HMODULE(const wchar_t* name)> module_handle;                  // GetModuleHandleW
  std::function<HMODULE(const wchar_t* name)> load_library;                   // LoadLibraryW
  std::function<FARPROC(HMODULE module, const char* name)> find_function;     // GetProcAddress
  std::function<HRESULT(const wchar_t* text, UINT32 length, HSTRING_HEADER* header, HSTRING* made)>
      string_reference;                                                        // WindowsCreateStringReference
  std::function<HRESULT(HSTRING class_name, REFIID iid, void** factory)> activation_factory;  // RoGetActivationFactory
};
const CaptureSystemFunctions& system_capture_functions();

// The capture's calls over these functions: the system's calls are these
// over the system's functions.
CaptureCalls capture_calls_over(CaptureSystemFunctions functions);

}  // namespace pavrel::win
