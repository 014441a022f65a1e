#pragma once
// Windows.Graphics.Capture as a test scripts it, for the system calls of a
// window capture (Wine has none of it): the Direct3D device stays real,
// while the Windows Runtime device, the capture item and its factory, the
// frame pool with its factory, the session and the pictures are scripted
// objects that count their references, record what they were asked and
// fail where the test says. A picture's surface gives a real texture filled
// by the test on the capture's own device.

#include <d3d11.h>
#include <dxgi.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/base/bytes.hpp"
#include "pavrel/testing/win32/scripted_com.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/capture_calls.hpp"
#include "pavrel/windows/win32/graphics_capture.hpp"

namespace pavrel::win::testing {

// A BGRA texture of the size on the device, filled with the bytes (rows of
// width × 4); none when the device refuses it.
ComPtr<ID3D11Texture2D> filled_texture(ID3D11Device& device, std::uint32_t width, std::uint32_t height,
                                       const Bytes& bytes);

// IInspectable's own three, which nothing here asks.
template <class Main>
class ScriptedInspectable : public Scripted<Main> {
 public:
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
};

// What the capture's objects record, in one order.
using CaptureLog = std::vector<std::string>;

class ScriptedClosable final : public ScriptedInspectable<Closable> {
 public:
  ScriptedClosable(CaptureLog& log, std::string name) : log_(&log), name_(std::move(name)) {
    answer_main(kIidClosable);
  }
  HRESULT STDMETHODCALLTYPE Close() override;

 private:
  CaptureLog* log_;
  std::string name_;
};

class ScriptedWinRtDevice final : public ScriptedInspectable<WinRtDevice> {
 public:
  ScriptedWinRtDevice() { answer_main(kIidDirect3DDevice); }
  HRESULT STDMETHODCALLTYPE Trim() override { return S_OK; }
};

// The texture a picture's surface hands out.
class ScriptedTextureAccess final : public Scripted<DxgiInterfaceAccess> {
 public:
  ScriptedTextureAccess() { answer_main(kIidDxgiInterfaceAccess); }
  HRESULT STDMETHODCALLTYPE GetInterface(REFIID iid, void** object) override;
  ComPtr<ID3D11Texture2D> texture;
  HRESULT fails = S_OK;
};

class ScriptedSurface final : public ScriptedInspectable<WinRtSurface> {
 public:
  ScriptedSurface() { answer(kIidDxgiInterfaceAccess, access.unknown()); }
  ScriptedTextureAccess access;
};

struct FrameScript {
  int id = 0;
  SizeInt32 content{4, 2};
  HRESULT content_fails = S_OK;
  HRESULT surface_fails = S_OK;
  bool offers_texture = true;
  HRESULT texture_fails = S_OK;
};

class ScriptedFrame final : public ScriptedInspectable<CaptureFrame> {
 public:
  // `texture` is what the surface gives; none: it can't be had.
  ScriptedFrame(CaptureLog& log, FrameScript script, ComPtr<ID3D11Texture2D> texture);
  HRESULT STDMETHODCALLTYPE get_Surface(WinRtSurface** surface) override;
  HRESULT STDMETHODCALLTYPE get_SystemRelativeTime(WinRtTimeSpan* time) override;
  HRESULT STDMETHODCALLTYPE get_ContentSize(SizeInt32* size) override;

  FrameScript script;
  ScriptedSurface surface;

 private:
  CaptureLog* log_;
};

class ScriptedSession final : public ScriptedInspectable<CaptureSession> {
 public:
  explicit ScriptedSession(CaptureLog& log);
  HRESULT STDMETHODCALLTYPE StartCapture() override;

  // The settings, each through an interface of its own.
  class Cursor final : public ScriptedInspectable<CaptureSession2> {
   public:
    explicit Cursor(CaptureLog& log) : log_(&log) { answer_main(kIidCaptureSession2); }
    HRESULT STDMETHODCALLTYPE get_IsCursorCaptureEnabled(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsCursorCaptureEnabled(boolean value) override;
    HRESULT fails = S_OK;

   private:
    CaptureLog* log_;
  };
  class Border final : public ScriptedInspectable<CaptureSession3> {
   public:
    explicit Border(CaptureLog& log) : log_(&log) { answer_main(kIidCaptureSession3); }
    HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) override;
    HRESULT fails = S_OK;

   private:
    CaptureLog* log_;
  };

  HRESULT start_fails = S_OK;
  Cursor cursor;
  Border border;
  ScriptedClosable closable;

 private:
  CaptureLog* log_;
};

class ScriptedFramePool final : public ScriptedInspectable<CaptureFramePool> {
 public:
  explicit ScriptedFramePool(CaptureLog& log);
  HRESULT STDMETHODCALLTYPE Recreate(WinRtDevice* device, INT32 format, INT32 buffers, SizeInt32 size) override;
  HRESULT STDMETHODCALLTYPE TryGetNextFrame(CaptureFrame** frame) override;
  HRESULT STDMETHODCALLTYPE add_FrameArrived(IUnknown*, EventRegistrationToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_FrameArrived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CreateCaptureSession(CaptureItem* item, CaptureSession** session) override;
  HRESULT STDMETHODCALLTYPE get_DispatcherQueue(IInspectable**) override { return E_NOTIMPL; }

  // Handed out in order, one per TryGetNextFrame; the test keeps them.
  std::deque<ScriptedFrame*> queue;
  HRESULT take_fails = S_OK;
  HRESULT recreate_fails = S_OK;
  HRESULT session_fails = S_OK;
  std::vector<SizeInt32> recreated;
  ScriptedSession session;
  ScriptedClosable closable;

 private:
  CaptureLog* log_;
};

class ScriptedPoolFactory final : public ScriptedInspectable<CaptureFramePoolStatics2> {
 public:
  explicit ScriptedPoolFactory(ScriptedFramePool& pool) : pool_(&pool) { answer_main(kIidFramePoolStatics2); }
  HRESULT STDMETHODCALLTYPE CreateFreeThreaded(WinRtDevice* device, INT32 format, INT32 buffers, SizeInt32 size,
                                               CaptureFramePool** pool) override;
  HRESULT fails = S_OK;
  // What the pool was asked for.
  WinRtDevice* device = nullptr;
  INT32 format = 0;
  INT32 buffers = 0;
  SizeInt32 size{};

 private:
  ScriptedFramePool* pool_;
};

class ScriptedItem final : public ScriptedInspectable<CaptureItem> {
 public:
  explicit ScriptedItem(CaptureLog& log) : log_(&log) { answer_main(kIidCaptureItem); }
  HRESULT STDMETHODCALLTYPE get_DisplayName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Size(SizeInt32* size) override;
  HRESULT STDMETHODCALLTYPE add_Closed(CaptureClosedDelegate* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_Closed(EventRegistrationToken token) override;

  // Tells the registered handler that the window closed, as Windows does.
  void close_window();

  SizeInt32 size{4, 2};
  HRESULT size_fails = S_OK;
  HRESULT closed_fails = S_OK;
  ComPtr<CaptureClosedDelegate> handler;

 private:
  CaptureLog* log_;
};

class ScriptedItemFactory final : public Scripted<CaptureItemInterop> {
 public:
  explicit ScriptedItemFactory(ScriptedItem& item) : item_(&item) { answer_main(kIidCaptureItemInterop); }
  HRESULT STDMETHODCALLTYPE CreateForWindow(HWND window, REFIID iid, void** item) override;
  HRESULT STDMETHODCALLTYPE CreateForMonitor(HMONITOR, REFIID, void**) override { return E_NOTIMPL; }
  HRESULT fails = S_OK;
  // A description the failure leaves on the thread, when given.
  std::wstring description;
  HWND window = nullptr;

 private:
  ScriptedItem* item_;
};

// Every object of one capture and the calls that hand them out. Failures
// of the system calls themselves are scripted here too.
struct ScriptedCaptureSystem {
  ScriptedCaptureSystem();
  ScriptedCaptureSystem(const ScriptedCaptureSystem&) = delete;
  ScriptedCaptureSystem& operator=(const ScriptedCaptureSystem&) = delete;

  // The calls over these objects; a real Direct3D device unless scripted.
  CaptureCalls calls();
  // A texture on the capture's device filled with the bytes (rows of
  // width × 4); none before the capture made its device.
  ComPtr<ID3D11Texture2D> texture(std::uint32_t width, std::uint32_t height, const Bytes& bytes);
  // True when no scripted object is held by anything but the test.
  [[nodiscard]] bool all_released() const;
  // The scripted objects' counts beyond the test's own, by name.
  [[nodiscard]] std::vector<std::string> still_held() const;

  CaptureLog log;
  std::optional<HRESULT> hardware_fails, warp_fails;
  std::vector<DeviceKind> devices_made;
  std::optional<HRESULT> winrt_device_fails;
  bool winrt_device_is_direct3d = true;  // answers as IDirect3DDevice
  bool winrt_device_is_none = false;     // succeeds without a device
  std::optional<HRESULT> item_factory_fails, pool_factory_fails;
  std::vector<std::wstring> factories_asked;

  ScriptedWinRtDevice winrt_device;
  ScriptedInspectable<IInspectable> other_device;  // not a Direct3D device
  ScriptedItem item{log};
  ScriptedItemFactory item_factory{item};
  ScriptedFramePool pool{log};
  ScriptedPoolFactory pool_factory{pool};
  ComPtr<ID3D11Device> device;  // the capture's, once made
};

}  // namespace pavrel::win::testing
