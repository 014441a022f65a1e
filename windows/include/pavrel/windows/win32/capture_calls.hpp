#pragma once
// The system calls that give a window capture its objects, as one record,
// so that tests stand scripted objects in for what a system lacks (Wine
// has no Windows.Graphics.Capture). Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <inspectable.h>

#include <functional>

#include "pavrel/windows/capture_loop.hpp"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct IDXGIDevice;

namespace pavrel::win {

// Each answers as the call it stands for.
struct CaptureCalls {
  // D3D11CreateDevice with the capture's arguments, for the driver type.
  std::function<HRESULT(DeviceKind kind, ID3D11Device** device, ID3D11DeviceContext** context)> create_device;
  // CreateDirect3D11DeviceFromDXGIDevice, looked up at run time.
  std::function<HRESULT(IDXGIDevice* device, IInspectable** winrt_device)> winrt_device;
  // RoGetActivationFactory for the class named.
  std::function<HRESULT(const wchar_t* class_name, REFIID iid, void** factory)> activation_factory;
};
const CaptureCalls& system_capture_calls();

}  // namespace pavrel::win
