// A started Windows.Graphics.Capture of one window: its item, free-threaded
// frame pool and session on the capture's Direct3D device, and the opening
// that makes them.
#include "system_capture_pool.hpp"

#include <d3d11.h>
#include <dxgi.h>

#include <utility>

#include "pavrel/windows/win32/capture_closed_handler.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/d3d_device.hpp"
#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/win32/graphics_capture.hpp"
#include "pavrel/windows/win32/staging_copy.hpp"
#include "pool_picture.hpp"

namespace pavrel::win {
namespace {

template <class T>
PlatformResult<ComPtr<T>> activation_factory(const CaptureCalls& calls, const wchar_t* class_name, const IID& iid) {
  ComPtr<T> factory;
  HRESULT hr = calls.activation_factory(class_name, iid, factory.out_void());
  if (SUCCEEDED(hr) && !factory) hr = E_POINTER;
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  return factory;
}

// Everything a started capture holds. Released in the reverse order of the
// members: the staging copy and the Direct3D objects last.
class SystemPool final : public CapturePool {
 public:
  SystemPool(D3DDevice device, ComPtr<WinRtDevice> winrt_device, const CaptureCalls& calls)
      : device_(std::move(device)), staging_(device_, calls), winrt_device_(std::move(winrt_device)) {}

  [[nodiscard]] bool closed() const override { return closed_->load(); }

  std::unique_ptr<PooledPicture> try_next() override {
    ComPtr<CaptureFrame> frame;
    // A failure counts as no picture, and what it left for the thread goes
    // with it.
    const HRESULT hr = pool_->TryGetNextFrame(frame.out());
    if (FAILED(hr)) {
      ignore_failure(hr);
      return nullptr;
    }
    if (!frame) return nullptr;
    return pool_picture(std::move(frame), staging_);
  }

  PlatformResult<void> recreate(ContentSize size) override {
    const HRESULT hr =
        pool_->Recreate(winrt_device_.get(), kBgra8, kPoolBuffers, SizeInt32{size.width, size.height});
    if (FAILED(hr)) return std::unexpected(error_message(hr, pool_.get(), kIidFramePool));
    return {};
  }

  PlatformResult<void> start() override {
    const HRESULT hr = session_->StartCapture();
    if (FAILED(hr)) return std::unexpected(error_message(hr, session_.get(), kIidCaptureSession));
    return {};
  }

  // Each step's failure is ignored, and so is what it leaves for the
  // thread.
  void close() override {
    if (registered_) ignore_failure(item_->remove_Closed(token_));
    registered_ = false;
    for (IInspectable* object : {static_cast<IInspectable*>(session_.get()), static_cast<IInspectable*>(pool_.get())}) {
      if (object == nullptr) continue;
      ComPtr<Closable> closable;
      if (SUCCEEDED(object->QueryInterface(kIidClosable, closable.out_void()))) ignore_failure(closable->Close());
    }
  }

  PlatformResult<ContentSize> open(HWND window, const CaptureCalls& calls) {
    auto interop = activation_factory<CaptureItemInterop>(calls, kCaptureItemClass, kIidCaptureItemInterop);
    if (!interop) return std::unexpected(std::move(interop.error()));
    HRESULT hr = (*interop)->CreateForWindow(window, kIidCaptureItem, item_.out_void());
    if (FAILED(hr)) {
      return std::unexpected("That window can't be captured: " +
                             error_message(hr, interop->get(), kIidCaptureItemInterop));
    }
    SizeInt32 size{};
    hr = item_->get_Size(&size);
    if (FAILED(hr)) return std::unexpected(error_message(hr, item_.get(), kIidCaptureItem));
    auto statics = activation_factory<CaptureFramePoolStatics2>(calls, kFramePoolClass, kIidFramePoolStatics2);
    if (!statics) return std::unexpected(std::move(statics.error()));
    hr = (*statics)->CreateFreeThreaded(winrt_device_.get(), kBgra8, kPoolBuffers, size, pool_.out());
    if (FAILED(hr)) return std::unexpected(error_message(hr, statics->get(), kIidFramePoolStatics2));
    hr = pool_->CreateCaptureSession(item_.get(), session_.out());
    if (FAILED(hr)) return std::unexpected(error_message(hr, pool_.get(), kIidFramePool));
    // Without the cursor and the yellow border; a system that refuses
    // either captures with it.
    ComPtr<CaptureSession2> cursor;
    if (SUCCEEDED(session_->QueryInterface(kIidCaptureSession2, cursor.out_void()))) {
      ignore_failure(cursor->put_IsCursorCaptureEnabled(false));
    }
    ComPtr<CaptureSession3> border;
    if (SUCCEEDED(session_->QueryInterface(kIidCaptureSession3, border.out_void()))) {
      ignore_failure(border->put_IsBorderRequired(false));
    }
    ComPtr<CaptureClosedDelegate> handler = make_capture_closed_handler(closed_);
    hr = item_->add_Closed(handler.get(), &token_);
    if (FAILED(hr)) return std::unexpected(error_message(hr, item_.get(), kIidCaptureItem));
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

}  // namespace

PlatformResult<OpenedCapture> open_window_capture(HWND window, bool restore, const CaptureCalls& calls) {
  init_com();
  if (IsIconic(window)) {
    if (!restore) return std::unexpected(std::string("That window is minimized."));
    // Not waited for: the pictures come once the window is back.
    ShowWindowAsync(window, SW_SHOWNOACTIVATE);
  }
  auto device = create_d3d_device(calls);
  if (!device) return std::unexpected(std::move(device.error()));
  ComPtr<IDXGIDevice> dxgi;
  HRESULT hr = device->device->QueryInterface(__uuidof(IDXGIDevice), dxgi.out_void());
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  ComPtr<IInspectable> inspectable;
  hr = calls.winrt_device(dxgi.get(), inspectable.out());
  if (SUCCEEDED(hr) && !inspectable) hr = E_POINTER;
  ComPtr<WinRtDevice> winrt_device;
  if (SUCCEEDED(hr)) hr = inspectable->QueryInterface(kIidDirect3DDevice, winrt_device.out_void());
  if (FAILED(hr)) return std::unexpected(error_message(hr));
  auto pool = std::make_unique<SystemPool>(std::move(*device), std::move(winrt_device), calls);
  auto size = pool->open(window, calls);
  if (!size) {
    pool->close();
    return std::unexpected(std::move(size.error()));
  }
  return OpenedCapture{std::move(pool), *size};
}

}  // namespace pavrel::win
