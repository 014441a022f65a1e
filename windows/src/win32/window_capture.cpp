#include "pavrel/windows/win32/window_capture.hpp"

#include <d3d11.h>
#include <dxgi.h>
#include <roapi.h>

#include <chrono>
#include <thread>
#include <utility>

#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/com_object.hpp"
#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

using CreateWinRtDeviceFn = HRESULT(WINAPI*)(IDXGIDevice*, IInspectable**);

std::string message(HRESULT code) { return error_message(code); }

// A failed method of one of the capture's objects: its own description
// when the object records one for that interface.
std::string message(HRESULT code, IUnknown* object, const IID& iid) { return error_message(code, object, iid); }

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

template <class T>
PlatformResult<ComPtr<T>> activation_factory(const CaptureCalls& calls, const wchar_t* class_name, const IID& iid) {
  ComPtr<T> factory;
  HRESULT hr = calls.activation_factory(class_name, iid, factory.out_void());
  if (SUCCEEDED(hr) && !factory) hr = E_POINTER;
  if (FAILED(hr)) return std::unexpected(message(hr));
  return factory;
}

// Windows may call it from any thread, so it answers as agile.
class ClosedHandler final : public ComObject<CaptureClosedDelegate> {
 public:
  explicit ClosedHandler(std::shared_ptr<std::atomic<bool>> closed) : closed_(std::move(closed)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    return answer(iid, object, {{&kIidCaptureClosedHandler, static_cast<CaptureClosedDelegate*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE Invoke(IInspectable*, IInspectable*) override {
    closed_->store(true);
    return S_OK;
  }

 private:
  std::shared_ptr<std::atomic<bool>> closed_;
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
    if (FAILED(hr)) return std::unexpected(message(hr, frame_.get(), kIidCaptureFrame));
    return ContentSize{size.Width, size.Height};
  }

  PlatformResult<MappedPicture> map() override {
    HRESULT hr = frame_->get_Surface(surface_.out());
    if (FAILED(hr)) return std::unexpected(message(hr, frame_.get(), kIidCaptureFrame));
    ComPtr<DxgiInterfaceAccess> access;
    hr = surface_->QueryInterface(kIidDxgiInterfaceAccess, access.out_void());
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
    if (FAILED(hr)) return std::unexpected(message(hr, pool_.get(), kIidFramePool));
    return {};
  }

  PlatformResult<void> start() override {
    const HRESULT hr = session_->StartCapture();
    if (FAILED(hr)) return std::unexpected(message(hr, session_.get(), kIidCaptureSession));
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

  PlatformResult<ContentSize> open(HWND window, const CaptureCalls& calls) {
    auto interop = activation_factory<CaptureItemInterop>(calls, kCaptureItemClass, kIidCaptureItemInterop);
    if (!interop) return std::unexpected(std::move(interop.error()));
    HRESULT hr = (*interop)->CreateForWindow(window, kIidCaptureItem, item_.out_void());
    if (FAILED(hr)) {
      return std::unexpected("That window can't be captured: " +
                             message(hr, interop->get(), kIidCaptureItemInterop));
    }
    SizeInt32 size{};
    hr = item_->get_Size(&size);
    if (FAILED(hr)) return std::unexpected(message(hr, item_.get(), kIidCaptureItem));
    auto statics = activation_factory<CaptureFramePoolStatics2>(calls, kFramePoolClass, kIidFramePoolStatics2);
    if (!statics) return std::unexpected(std::move(statics.error()));
    hr = (*statics)->CreateFreeThreaded(winrt_device_.get(), kBgra8, kPoolBuffers, size, pool_.out());
    if (FAILED(hr)) return std::unexpected(message(hr, statics->get(), kIidFramePoolStatics2));
    hr = pool_->CreateCaptureSession(item_.get(), session_.out());
    if (FAILED(hr)) return std::unexpected(message(hr, pool_.get(), kIidFramePool));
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
    if (FAILED(hr)) return std::unexpected(message(hr, item_.get(), kIidCaptureItem));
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

HRESULT system_create_device(DeviceKind kind, ID3D11Device** device, ID3D11DeviceContext** context) {
  const D3D_DRIVER_TYPE type = kind == DeviceKind::hardware ? D3D_DRIVER_TYPE_HARDWARE : D3D_DRIVER_TYPE_WARP;
  return D3D11CreateDevice(nullptr, type, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT, nullptr, 0, D3D11_SDK_VERSION,
                           device, nullptr, context);
}

PlatformResult<D3DDevice> create_device(const CaptureCalls& calls) {
  return choose_device([&](DeviceKind kind) -> PlatformResult<D3DDevice> {
    D3DDevice made;
    const HRESULT hr = calls.create_device(kind, made.device.out(), made.context.out());
    if (FAILED(hr)) return std::unexpected(message(hr));
    return made;
  });
}

PlatformResult<OpenedCapture> open_capture(HWND window, bool restore, const CaptureCalls& calls) {
  init_com();
  if (IsIconic(window)) {
    if (!restore) return std::unexpected(std::string("That window is minimized."));
    // Not waited for: the pictures come once the window is back.
    ShowWindowAsync(window, SW_SHOWNOACTIVATE);
  }
  auto device = create_device(calls);
  if (!device) return std::unexpected(std::move(device.error()));
  ComPtr<IDXGIDevice> dxgi;
  HRESULT hr = device->device->QueryInterface(__uuidof(IDXGIDevice), dxgi.out_void());
  if (FAILED(hr)) return std::unexpected(message(hr));
  ComPtr<IInspectable> inspectable;
  hr = calls.winrt_device(dxgi.get(), inspectable.out());
  if (SUCCEEDED(hr) && !inspectable) hr = E_POINTER;
  ComPtr<WinRtDevice> winrt_device;
  if (SUCCEEDED(hr)) hr = inspectable->QueryInterface(kIidDirect3DDevice, winrt_device.out_void());
  if (FAILED(hr)) return std::unexpected(message(hr));
  auto pool = std::make_unique<SystemPool>(std::move(*device), std::move(winrt_device));
  auto size = pool->open(window, calls);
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

const CaptureCalls& system_capture_calls() {
  static const CaptureCalls calls{system_create_device, make_winrt_device, system_activation_factory};
  return calls;
}

PlatformResult<D3DDevice> create_d3d_device() { return create_device(system_capture_calls()); }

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

PlatformResult<std::unique_ptr<FrameSource>> start_window_capture(HWND window, bool restore, PowerCalls& power,
                                                                  const CaptureCalls& calls) {
  const std::shared_ptr<const Clock> clock = system_clock();
  auto started = start_capture_loop([window, &calls](bool with_restore) { return open_capture(window, with_restore, calls); },
                                    restore, power, *clock,
                                    [](std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); });
  if (!started) return std::unexpected(std::move(started.error()));
  return std::unique_ptr<FrameSource>(std::move(*started));
}

}  // namespace pavrel::win
