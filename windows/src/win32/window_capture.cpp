#include "pavrel/windows/win32/window_capture.hpp"

#include <d3d11.h>
#include <dxgi.h>
#include <eventtoken.h>
#include <roapi.h>
#include <winstring.h>

#include <chrono>
#include <thread>
#include <utility>

#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

// Windows.Graphics.Capture and its Direct3D interop, which MinGW's headers
// lack: each interface with its documented IID and its methods in their
// documented order after IUnknown's (and IInspectable's three).

struct SizeInt32 {
  INT32 Width;
  INT32 Height;
};
struct WinRtTimeSpan {
  INT64 Duration;
};
// DirectXPixelFormat::B8G8R8A8UIntNormalized.
constexpr INT32 kBgra8 = 87;
constexpr INT32 kPoolBuffers = 2;

const IID kIidAgileObject = {0x94EA2B94, 0xE9CC, 0x49E0, {0xC0, 0xFF, 0xEE, 0x64, 0xCA, 0x8F, 0x5B, 0x90}};
const IID kIidDirect3DDevice = {0xA37624AB, 0x8D5F, 0x4650, {0x9D, 0x3E, 0x9E, 0xAE, 0x3D, 0x9B, 0xC6, 0x70}};
const IID kIidDxgiInterfaceAccess = {0xA9B3D012, 0x3DF2, 0x4EE3, {0xB8, 0xD1, 0x86, 0x95, 0xF4, 0x57, 0xD3, 0xC1}};
const IID kIidCaptureItemInterop = {0x3628E81B, 0x3CAC, 0x4C60, {0xB7, 0xF4, 0x23, 0xCE, 0x0E, 0x0C, 0x33, 0x56}};
const IID kIidCaptureItem = {0x79C3F95B, 0x31F7, 0x4EC2, {0xA4, 0x64, 0x63, 0x2E, 0xF5, 0xD3, 0x07, 0x60}};
const IID kIidFramePoolStatics2 = {0x589B103F, 0x6BBC, 0x5DF5, {0xA9, 0x91, 0x02, 0xE2, 0x8B, 0x3B, 0x66, 0xD5}};
const IID kIidCaptureSession2 = {0x2C39AE40, 0x7D2E, 0x5044, {0x80, 0x4E, 0x8B, 0x67, 0x99, 0xD4, 0xCF, 0x9E}};
const IID kIidCaptureSession3 = {0xF2CDD966, 0x22AE, 0x5EA1, {0x95, 0x96, 0x3A, 0x28, 0x93, 0x44, 0xC3, 0xBE}};
const IID kIidClosable = {0x30D5A829, 0x7FA4, 0x4026, {0x83, 0xBB, 0xD7, 0x5B, 0xAE, 0x4E, 0xA9, 0x9E}};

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

using CreateWinRtDeviceFn = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);

std::string message(HRESULT code) { return error_message(code); }

// Not exported by every system (Wine lacks it): found at run time, so that
// its absence is a message rather than a program that won't start.
PlatformResult<CreateWinRtDeviceFn> winrt_device_maker() {
  HMODULE d3d11 = GetModuleHandleW(L"d3d11.dll");
  if (d3d11 == nullptr) d3d11 = LoadLibraryW(L"d3d11.dll");
  if (d3d11 == nullptr) return std::unexpected(last_error_message());
  auto* found = GetProcAddress(d3d11, "CreateDirect3D11DeviceFromDXGIDevice");
  if (found == nullptr) return std::unexpected(last_error_message());
  return reinterpret_cast<CreateWinRtDeviceFn>(reinterpret_cast<void*>(found));
}

template <class T>
PlatformResult<ComPtr<T>> activation_factory(const wchar_t* class_name, const IID& iid) {
  HSTRING_HEADER header{};
  HSTRING name = nullptr;
  HRESULT hr = WindowsCreateStringReference(class_name, static_cast<UINT32>(wcslen(class_name)), &header, &name);
  ComPtr<T> factory;
  if (SUCCEEDED(hr)) hr = RoGetActivationFactory(name, iid, factory.out_void());
  if (FAILED(hr)) return std::unexpected(message(hr));
  return factory;
}

class ClosedHandler final : public CaptureClosedDelegate {
 public:
  explicit ClosedHandler(std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed)) {
    // Windows may call it from any thread; without the marshaler it still
    // answers as agile.
    CoCreateFreeThreadedMarshaler(this, marshaler_.out());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kIidAgileObject) || IsEqualIID(iid, kIidCaptureClosedHandler)) {
      *object = static_cast<CaptureClosedDelegate*>(this);
      AddRef();
      return S_OK;
    }
    if (IsEqualIID(iid, IID_IMarshal) && marshaler_) return marshaler_->QueryInterface(iid, object);
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable*) override {
    closed_->store(true);
    return S_OK;
  }

 private:
  ~ClosedHandler() = default;

  std::atomic<ULONG> references_{1};
  std::shared_ptr<std::atomic<bool>> closed_;
  ComPtr<IUnknown> marshaler_;
};

class TexturePicture final : public PooledPicture {
 public:
  TexturePicture(ComPtr<ID3D11Texture2D> texture, ContentSize content, StagingCopy& copy)
      : texture_(std::move(texture)), content_(content), copy_(&copy) {}
  ~TexturePicture() override { copy_->unmap(); }

  PlatformResult<ContentSize> content_size() override { return content_; }
  PlatformResult<MappedPicture> map() override { return copy_->map(*texture_.get()); }

 private:
  ComPtr<ID3D11Texture2D> texture_;
  ContentSize content_;
  StagingCopy* copy_;
};

class PoolPicture final : public PooledPicture {
 public:
  PoolPicture(ComPtr<CaptureFrame> frame, StagingCopy& copy) : frame_(std::move(frame)), copy_(&copy) {}
  // Unmapped first; then the texture, surface and frame go back.
  ~PoolPicture() override { copy_->unmap(); }

  PlatformResult<ContentSize> content_size() override {
    SizeInt32 size{};
    const HRESULT hr = frame_->get_ContentSize(&size);
    if (FAILED(hr)) return std::unexpected(message(hr));
    return ContentSize{size.Width, size.Height};
  }

  PlatformResult<MappedPicture> map() override {
    HRESULT hr = frame_->get_Surface(surface_.out());
    ComPtr<DxgiInterfaceAccess> access;
    if (SUCCEEDED(hr)) hr = surface_->QueryInterface(kIidDxgiInterfaceAccess, access.out_void());
    if (SUCCEEDED(hr)) hr = access->GetInterface(__uuidof(ID3D11Texture2D), texture_.out_void());
    if (FAILED(hr)) return std::unexpected(message(hr));
    return copy_->map(*texture_.get());
  }

 private:
  ComPtr<CaptureFrame> frame_;
  ComPtr<WinRtSurface> surface_;
  ComPtr<ID3D11Texture2D> texture_;
  StagingCopy* copy_;
};

// Everything a started capture holds. Released in the reverse order of the
// members: the staging copy and the Direct3D objects last.
class SystemPool final : public CapturePool {
 public:
  SystemPool(D3DDevice device, ComPtr<WinRtDevice> winrt_device)
      : device_(std::move(device)), staging_(device_), winrt_device_(std::move(winrt_device)) {}

  [[nodiscard]] bool closed() const override { return closed_->load(); }

  std::unique_ptr<PooledPicture> try_next() override {
    ComPtr<CaptureFrame> frame;
    // A failure counts as no picture.
    if (FAILED(pool_->TryGetNextFrame(frame.out())) || !frame) return nullptr;
    return std::make_unique<PoolPicture>(std::move(frame), staging_);
  }

  PlatformResult<void> recreate(ContentSize size) override {
    const HRESULT hr =
        pool_->Recreate(winrt_device_.get(), kBgra8, kPoolBuffers, SizeInt32{size.width, size.height});
    if (FAILED(hr)) return std::unexpected(message(hr));
    return {};
  }

  PlatformResult<void> start() override {
    const HRESULT hr = session_->StartCapture();
    if (FAILED(hr)) return std::unexpected(message(hr));
    return {};
  }

  void close() override {
    if (registered_) item_->remove_Closed(token_);
    registered_ = false;
    for (IInspectable* object : {static_cast<IInspectable*>(session_.get()), static_cast<IInspectable*>(pool_.get())}) {
      if (object == nullptr) continue;
      ComPtr<Closable> closable;
      if (SUCCEEDED(object->QueryInterface(kIidClosable, closable.out_void()))) closable->Close();
    }
  }

  PlatformResult<ContentSize> open(HWND window) {
    auto interop = activation_factory<CaptureItemInterop>(L"Windows.Graphics.Capture.GraphicsCaptureItem",
                                                          kIidCaptureItemInterop);
    if (!interop) return std::unexpected(std::move(interop.error()));
    HRESULT hr = (*interop)->CreateForWindow(window, kIidCaptureItem, item_.out_void());
    if (FAILED(hr)) return std::unexpected("That window can't be captured: " + message(hr));
    SizeInt32 size{};
    hr = item_->get_Size(&size);
    if (FAILED(hr)) return std::unexpected(message(hr));
    auto statics = activation_factory<CaptureFramePoolStatics2>(L"Windows.Graphics.Capture.Direct3D11CaptureFramePool",
                                                                kIidFramePoolStatics2);
    if (!statics) return std::unexpected(std::move(statics.error()));
    hr = (*statics)->CreateFreeThreaded(winrt_device_.get(), kBgra8, kPoolBuffers, size, pool_.out());
    if (SUCCEEDED(hr)) hr = pool_->CreateCaptureSession(item_.get(), session_.out());
    if (FAILED(hr)) return std::unexpected(message(hr));
    // Without the cursor and the yellow border; a system that refuses
    // either captures with it.
    ComPtr<CaptureSession2> cursor;
    if (SUCCEEDED(session_->QueryInterface(kIidCaptureSession2, cursor.out_void()))) {
      cursor->put_IsCursorCaptureEnabled(false);
    }
    ComPtr<CaptureSession3> border;
    if (SUCCEEDED(session_->QueryInterface(kIidCaptureSession3, border.out_void()))) {
      border->put_IsBorderRequired(false);
    }
    ComPtr<CaptureClosedDelegate> handler = make_capture_closed_handler(closed_);
    hr = item_->add_Closed(handler.get(), &token_);
    if (FAILED(hr)) return std::unexpected(message(hr));
    registered_ = true;
    return ContentSize{size.Width, size.Height};
  }

 private:
  D3DDevice device_;
  StagingCopy staging_;
  ComPtr<WinRtDevice> winrt_device_;
  std::shared_ptr<std::atomic<bool>> closed_ = std::make_shared<std::atomic<bool>>(false);
  ComPtr<CaptureItem> item_;
  ComPtr<CaptureFramePool> pool_;
  ComPtr<CaptureSession> session_;
  EventRegistrationToken token_{};
  bool registered_ = false;
};

PlatformResult<D3DDevice> create_device(D3D_DRIVER_TYPE type) {
  D3DDevice made;
  const HRESULT hr = D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0,
                                       D3D11_SDK_VERSION, made.device.out(), nullptr, made.context.out());
  if (FAILED(hr)) return std::unexpected(message(hr));
  return made;
}

PlatformResult<OpenedCapture> open_capture(HWND window, bool restore) {
  init_com();
  if (IsIconic(window)) {
    if (!restore) return std::unexpected(std::string("That window is minimized."));
    // Not waited for: the pictures come once the window is back.
    ShowWindowAsync(window, SW_SHOWNOACTIVATE);
  }
  auto device = create_d3d_device();
  if (!device) return std::unexpected(std::move(device.error()));
  ComPtr<IDXGIDevice> dxgi;
  HRESULT hr = device->device->QueryInterface(__uuidof(IDXGIDevice), dxgi.out_void());
  if (FAILED(hr)) return std::unexpected(message(hr));
  auto maker = winrt_device_maker();
  if (!maker) return std::unexpected(std::move(maker.error()));
  ComPtr<IInspectable> inspectable;
  hr = (*maker)(dxgi.get(), inspectable.out());
  ComPtr<WinRtDevice> winrt_device;
  if (SUCCEEDED(hr)) hr = inspectable->QueryInterface(kIidDirect3DDevice, winrt_device.out_void());
  if (FAILED(hr)) return std::unexpected(message(hr));
  auto pool = std::make_unique<SystemPool>(std::move(*device), std::move(winrt_device));
  auto size = pool->open(window);
  if (!size) {
    pool->close();
    return std::unexpected(std::move(size.error()));
  }
  return OpenedCapture{std::move(pool), *size};
}

}  // namespace

const IID kIidCaptureClosedHandler = {0xE9C610C0, 0xA68C, 0x5BD9, {0x80, 0x21, 0x85, 0x89, 0x34, 0x6E, 0xEE, 0xE2}};

ComPtr<CaptureClosedDelegate> make_capture_closed_handler(std::shared_ptr<std::atomic<bool>> closed) {
  return ComPtr<CaptureClosedDelegate>(new ClosedHandler(std::move(closed)));
}

PlatformResult<D3DDevice> create_d3d_device() {
  return choose_device([](DeviceKind kind) {
    return create_device(kind == DeviceKind::hardware ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP);
  });
}

StagingCopy::StagingCopy(const D3DDevice& device) : device_(device.device.get()), context_(device.context.get()) {}

StagingCopy::~StagingCopy() { unmap(); }

PlatformResult<MappedPicture> StagingCopy::map(ID3D11Texture2D& texture) {
  unmap();
  D3D11_TEXTURE2D_DESC described{};
  texture.GetDesc(&described);
  if (!staging_ || described.Width != width_ || described.Height != height_) {
    D3D11_TEXTURE2D_DESC wanted{};
    wanted.Width = described.Width;
    wanted.Height = described.Height;
    wanted.MipLevels = 1;
    wanted.ArraySize = 1;
    wanted.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    wanted.SampleDesc.Count = 1;
    wanted.SampleDesc.Quality = 0;
    wanted.Usage = D3D11_USAGE_STAGING;
    wanted.BindFlags = 0;
    wanted.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    wanted.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> made;
    const HRESULT hr = device_->CreateTexture2D(&wanted, nullptr, made.out());
    if (FAILED(hr)) return std::unexpected(message(hr));
    staging_ = std::move(made);
    width_ = described.Width;
    height_ = described.Height;
  }
  context_->CopyResource(staging_.get(), &texture);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  const HRESULT hr = context_->Map(staging_.get(), 0, D3D11_MAP_READ, 0, &mapped);
  if (FAILED(hr)) return std::unexpected(message(hr));
  mapped_ = true;
  const std::size_t length = static_cast<std::size_t>(mapped.RowPitch) * height_;
  return MappedPicture{std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(mapped.pData), length),
                       mapped.RowPitch, width_, height_};
}

void StagingCopy::unmap() {
  if (!mapped_) return;
  mapped_ = false;
  context_->Unmap(staging_.get(), 0);
}

std::unique_ptr<PooledPicture> texture_picture(ComPtr<ID3D11Texture2D> texture, ContentSize content,
                                               StagingCopy& copy) {
  return std::make_unique<TexturePicture>(std::move(texture), content, copy);
}

PlatformResult<std::unique_ptr<FrameSource>> start_window_capture(HWND window, bool restore, PowerCalls& power) {
  const std::shared_ptr<const Clock> clock = system_clock();
  auto started = start_capture_loop([window](bool with_restore) { return open_capture(window, with_restore); },
                                    restore, power, *clock,
                                    [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); });
  if (!started) return std::unexpected(std::move(started.error()));
  return std::unique_ptr<FrameSource>(std::move(*started));
}

}  // namespace pavrel::win
