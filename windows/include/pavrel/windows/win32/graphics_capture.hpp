#pragma once
// Windows.Graphics.Capture and its Direct3D interop, which MinGW's headers
// lack: each interface with its documented IID and its methods in their
// documented order after IUnknown's (and IInspectable's three). Only what
// window capture calls is spelled out; the rest of a table keeps its place
// with the documented signature. Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <eventtoken.h>
#include <inspectable.h>
#include <winstring.h>

namespace pavrel::win {

struct SizeInt32 {
  INT32 Width;
  INT32 Height;
};
struct WinRtTimeSpan {
  INT64 Duration;
};
// DirectXPixelFormat::B8G8R8A8UIntNormalized.
inline constexpr INT32 kBgra8 = 87;
inline constexpr INT32 kPoolBuffers = 2;

inline constexpr IID kIidDirect3DDevice = {0xA37624AB, 0x8D5F, 0x4650, {0x9D, 0x3E, 0x9E, 0xAE, 0x3D, 0x9B, 0xC6, 0x70}};
inline constexpr IID kIidDxgiInterfaceAccess = {
    0xA9B3D012, 0x3DF2, 0x4EE3, {0xB8, 0xD1, 0x86, 0x95, 0xF4, 0x57, 0xD3, 0xC1}};
inline constexpr IID kIidCaptureItemInterop = {
    0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
inline constexpr IID kIidCaptureItem = {0x79C3F95B, 0x31F7, 0x4EC2, {0xA4, 0x64, 0x63, 0x2E, 0xF5, 0xD3, 0x07, 0x60}};
inline constexpr IID kIidCaptureFrame = {0xFA50C623, 0x38DA, 0x4B32, {0xAC, 0xF3, 0xFA, 0x97, 0x34, 0xAD, 0x80, 0x0E}};
inline constexpr IID kIidFramePool = {0x24EB6D22, 0x1975, 0x422E, {0x82, 0xE7, 0x78, 0x0D, 0xBD, 0x8D, 0xDF, 0x24}};
inline constexpr IID kIidFramePoolStatics2 = {
    0x589B103F, 0x6BBC, 0x5DF5, {0xA9, 0x91, 0x02, 0xE2, 0x8B, 0x3B, 0x66, 0xD5}};
inline constexpr IID kIidCaptureSession = {
    0x814E42A9, 0xF70F, 0x4AD7, {0x93, 0x9B, 0xFD, 0xDC, 0xC6, 0xEB, 0x88, 0x0D}};
inline constexpr IID kIidCaptureSession2 = {
    0x2C39AE40, 0x7D2E, 0x5044, {0x80, 0x4E, 0x8B, 0x67, 0x99, 0xD4, 0xCF, 0x9E}};
inline constexpr IID kIidCaptureSession3 = {
    0xF2CDD966, 0x22AE, 0x5EA1, {0x95, 0x96, 0x3A, 0x28, 0x93, 0x44, 0xC3, 0xBE}};
inline constexpr IID kIidClosable = {0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};

inline constexpr wchar_t kCaptureItemClass[] = L"Windows.Graphics.Capture.GraphicsCaptureItem";
inline constexpr wchar_t kFramePoolClass[] = L"Windows.Graphics.Capture.Direct3D11CaptureFramePool";

// TypedEventHandler<GraphicsCaptureItem, IInspectable>, the item's Closed
// event's delegate.
extern const IID kIidCaptureClosedHandler;
struct CaptureClosedDelegate : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(IInspectable* sender, IInspectable* args) = 0;
};

// Windows.Graphics.DirectX.Direct3D11.IDirect3DDevice.
struct WinRtDevice : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Trim() = 0;
};
// Windows.Graphics.DirectX.Direct3D11.IDirect3DSurface: only passed on.
struct WinRtSurface : IInspectable {};
// Windows.Graphics.DirectX.Direct3D11.IDirect3DDxgiInterfaceAccess.
struct DxgiInterfaceAccess : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** object) = 0;
};
struct CaptureItem : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* size) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Closed(CaptureClosedDelegate* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) = 0;
};
struct CaptureItemInterop : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** item) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR monitor, REFIID iid, void** item) = 0;
};
struct CaptureFrame : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Surface(WinRtSurface** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(WinRtTimeSpan* time) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* size) = 0;
};
struct CaptureSession : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE StartCapture() = 0;
};
struct CaptureSession2 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) = 0;
};
struct CaptureSession3 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) = 0;
};
struct CaptureFramePool : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Recreate(WinRtDevice* device, INT32 format, INT32 buffers, SizeInt32 size) = 0;
  virtual HRESULT STDMETHODCALLTYPE TryGetNextFrame(CaptureFrame** frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCaptureSession(CaptureItem* item, CaptureSession** session) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable** queue) = 0;
};
struct CaptureFramePoolStatics2 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateFreeThreaded(WinRtDevice* device, INT32 format, INT32 buffers,
                                                       SizeInt32 size, CaptureFramePool** pool) = 0;
};
// Windows.Foundation.IClosable.
struct Closable : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

}  // namespace pavrel::win
