#pragma once
// Capturing one window with Windows.Graphics.Capture on a Direct3D 11
// device: the capture's start, the Direct3D copy of a picture into a
// reused staging texture, and the handler told when the window closes.
// What MinGW's headers lack is declared in the unit, from the
// documentation. Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <inspectable.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "pavrel/base/clock.hpp"
#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/power.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/graphics_capture.hpp"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;
struct IDXGIDevice;

namespace pavrel::win {

// A new handler (one reference, the caller's) that stores true into the
// flag whenever it is invoked, from any thread; it drops the flag with its
// last reference.
ComPtr<CaptureClosedDelegate> make_capture_closed_handler(std::shared_ptr<std::atomic<bool>> closed);

// A Direct3D 11 device with its immediate context: hardware, else WARP.
struct D3DDevice {
  ComPtr<ID3D11Device> device;
  ComPtr<ID3D11DeviceContext> context;
};
PlatformResult<D3DDevice> create_d3d_device();

// The copy of captured textures where the processor reads them: one
// staging texture, re-made only when the texture's size changes.
class StagingCopy {
 public:
  explicit StagingCopy(const D3DDevice& device);
  StagingCopy(const StagingCopy&) = delete;
  StagingCopy& operator=(const StagingCopy&) = delete;
  ~StagingCopy();

  // Copies the texture and maps the copy for reading until `unmap`.
  PlatformResult<MappedPicture> map(ID3D11Texture2D& texture);
  void unmap();
  // The staging texture in use, for the tests that watch it being reused.
  [[nodiscard]] ID3D11Texture2D* staging() const { return staging_.get(); }

 private:
  ID3D11Device* device_;
  ID3D11DeviceContext* context_;
  ComPtr<ID3D11Texture2D> staging_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool mapped_ = false;
};

// A picture of a texture with the content size, copied through `copy`;
// unmapped when dropped.
std::unique_ptr<PooledPicture> texture_picture(ComPtr<ID3D11Texture2D> texture, ContentSize content,
                                               StagingCopy& copy);

// The system calls that give a capture its objects, so that tests stand
// scripted objects in for what a system lacks (Wine has no
// Windows.Graphics.Capture). Each answers as the call it stands for.
struct CaptureCalls {
  // D3D11CreateDevice with the capture's arguments, for the driver type.
  std::function<HRESULT(DeviceKind kind, ID3D11Device** device, ID3D11DeviceContext** context)> create_device;
  // CreateDirect3D11DeviceFromDXGIDevice, looked up at run time.
  std::function<HRESULT(IDXGIDevice* device, IInspectable** winrt_device)> winrt_device;
  // RoGetActivationFactory for the class named.
  std::function<HRESULT(const wchar_t* class_name, REFIID iid, void** factory)> activation_factory;
};
const CaptureCalls& system_capture_calls();

// Starts capturing the window. With `restore` (a stream) a minimized
// window is restored without being activated and the display is kept
// awake; without (a thumbnail) a minimized window is refused.
PlatformResult<std::unique_ptr<FrameSource>> start_window_capture(HWND window, bool restore, PowerCalls& power,
                                                                  const CaptureCalls& calls = system_capture_calls());

}  // namespace pavrel::win
