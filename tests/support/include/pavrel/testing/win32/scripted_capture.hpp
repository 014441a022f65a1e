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
  HRESULT fails = S_OK;
  std::wstring description;  // left on the thread by a failure, when given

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
    std::wstring description;  // left on the thread by a failure, when given

   private:
    CaptureLog* log_;
  };
  class Border final : public ScriptedInspectable<CaptureSession3> {
   public:
    explicit Border(CaptureLog& log) : log_(&log) { answer_main(kIidCaptureSession3); }
    HRESULT STDMETHODCALLTYPE get_IsBorderRequired(boolean*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_IsBorderRequired(boolean value) override;
    HRESULT fails = S_OK;
    std::wstring description;  // left on the thread by a failure, when given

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
  // Left on the thread by a failing TryGetNextFrame, when given, as the
  // restricted error object of a Windows Runtime call (for the code failed
  // with).
  std::wstring take_description;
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
  // The handler's removal fails, leaving the description when given; the
  // handler goes all the same, as it does with the item.
  HRESULT remove_fails = S_OK;
  std::wstring remove_description;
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
  // A description the failure leaves on the thread, when given; as a
  // restricted error object when `restricted`, which names the code failed
  // with unless `restricted_for` names another.
  std::wstring description;
  bool restricted = false;
  std::optional<HRESULT> restricted_for;
  HWND window = nullptr;

 private:
  ScriptedItem* item_;
};

// A Direct3D device that is nothing but its references: it refuses every
// interface but its own and IUnknown, as a device without its DXGI side
// would, and no method of its own is called.
class ScriptedD3DDevice final : public Scripted<ID3D11Device> {
 public:
  ScriptedD3DDevice() { answer_main(__uuidof(ID3D11Device)); }
  HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                         ID3D11Buffer**) override;
  HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                            ID3D11Texture1D**) override;
  HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                            ID3D11Texture2D**) override;
  HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC*, const D3D11_SUBRESOURCE_DATA*,
                                            ID3D11Texture3D**) override;
  HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource*, const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                                     ID3D11ShaderResourceView**) override;
  HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource*, const D3D11_UNORDERED_ACCESS_VIEW_DESC*,
                                                      ID3D11UnorderedAccessView**) override;
  HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource*, const D3D11_RENDER_TARGET_VIEW_DESC*,
                                                   ID3D11RenderTargetView**) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource*, const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                                   ID3D11DepthStencilView**) override;
  HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*, SIZE_T,
                                              ID3D11InputLayout**) override;
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                               ID3D11VertexShader**) override;
  HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                 ID3D11GeometryShader**) override;
  HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(const void*, SIZE_T,
                                                                 const D3D11_SO_DECLARATION_ENTRY*, UINT,
                                                                 const UINT*, UINT, UINT, ID3D11ClassLinkage*,
                                                                 ID3D11GeometryShader**) override;
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                              ID3D11PixelShader**) override;
  HRESULT STDMETHODCALLTYPE CreateHullShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                             ID3D11HullShader**) override;
  HRESULT STDMETHODCALLTYPE CreateDomainShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                               ID3D11DomainShader**) override;
  HRESULT STDMETHODCALLTYPE CreateComputeShader(const void*, SIZE_T, ID3D11ClassLinkage*,
                                                ID3D11ComputeShader**) override;
  HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage**) override;
  HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC*, ID3D11BlendState**) override;
  HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC*,
                                                    ID3D11DepthStencilState**) override;
  HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC*, ID3D11RasterizerState**) override;
  HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC*, ID3D11SamplerState**) override;
  HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC*, ID3D11Query**) override;
  HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D11_QUERY_DESC*, ID3D11Predicate**) override;
  HRESULT STDMETHODCALLTYPE CreateCounter(const D3D11_COUNTER_DESC*, ID3D11Counter**) override;
  HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT, ID3D11DeviceContext**) override;
  HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE, REFIID, void**) override;
  HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT, UINT*) override;
  HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT, UINT, UINT*) override;
  void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO*) override;
  HRESULT STDMETHODCALLTYPE CheckCounter(const D3D11_COUNTER_DESC*, D3D11_COUNTER_TYPE*, UINT*, LPSTR, UINT*, LPSTR,
                                         UINT*, LPSTR, UINT*) override;
  HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE, void*, UINT) override;
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override;
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override;
  HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override;
  D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
  UINT STDMETHODCALLTYPE GetCreationFlags() override;
  HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
  void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext**) override;
  HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT) override;
  UINT STDMETHODCALLTYPE GetExceptionMode() override;
};

// Every object of one capture and the calls that hand them out. Failures
// of the system calls themselves are scripted here too.
struct ScriptedCaptureSystem {
  ScriptedCaptureSystem();
  ScriptedCaptureSystem(const ScriptedCaptureSystem&) = delete;
  ScriptedCaptureSystem& operator=(const ScriptedCaptureSystem&) = delete;

  // The calls over these objects; a real Direct3D device unless scripted.
  // The factories are found through the program's own calls over
  // `functions()`; so is the Windows Runtime device when its look-up is
  // scripted to fail.
  CaptureCalls calls();
  // The system functions under those calls: the system's, but for what is
  // scripted to fail, and the activation factories, which are the scripted
  // ones.
  CaptureSystemFunctions functions();
  // A texture on the capture's device filled with the bytes (rows of
  // width × 4); none before the capture made its device.
  ComPtr<ID3D11Texture2D> texture(std::uint32_t width, std::uint32_t height, const Bytes& bytes);
  // True when no scripted object is held by anything but the test.
  [[nodiscard]] bool all_released() const;
  // The scripted objects' counts beyond the test's own, by name.
  [[nodiscard]] std::vector<std::string> still_held() const;

  CaptureLog log;
  std::optional<HRESULT> hardware_fails, warp_fails;
  bool device_without_dxgi = false;  // the device made is `bare_device`
  std::vector<DeviceKind> devices_made;
  // Looking up the Windows Runtime device's call fails: the Direct3D library
  // is not loaded and can't be, or it lacks the call; each leaves this last
  // error (0: none).
  std::optional<DWORD> library_fails, device_call_missing;
  std::optional<HRESULT> class_name_fails;  // the class name's string reference
  std::optional<HRESULT> winrt_device_fails;
  bool winrt_device_is_direct3d = true;  // answers as IDirect3DDevice
  bool winrt_device_is_none = false;     // succeeds without a device
  std::optional<HRESULT> item_factory_fails, pool_factory_fails;
  // Found without a factory.
  bool item_factory_is_none = false, pool_factory_is_none = false;
  std::vector<std::wstring> factories_asked;

  ScriptedD3DDevice bare_device;
  ScriptedWinRtDevice winrt_device;
  ScriptedInspectable<IInspectable> other_device;  // not a Direct3D device
  ScriptedItem item{log};
  ScriptedItemFactory item_factory{item};
  ScriptedFramePool pool{log};
  ScriptedPoolFactory pool_factory{pool};
  ComPtr<ID3D11Device> device;  // the capture's, once made
};

}  // namespace pavrel::win::testing
