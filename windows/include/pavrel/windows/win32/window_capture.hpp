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
#include <memory>

#include "pavrel/base/clock.hpp"
#include "pavrel/windows/capture_loop.hpp"
#include "pavrel/windows/power.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"

struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11Texture2D;

namespace pavrel::win {

// TypedEventHandler<GraphicsCaptureItem, IInspectable>, the item's Closed
// event's delegate.
extern const IID kIidCaptureClosedHandler;
struct CaptureClosedDelegate : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) = 0;
};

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

// Starts capturing the window. With `restore` (a stream) a minimized
// window is restored without being activated and the display is kept
// awake; without (a thumbnail) a minimized window is refused.
PlatformResult<std::unique_ptr<FrameSource>> start_window_capture(HWND window, bool restore, PowerCalls& power);

}  // namespace pavrel::win
