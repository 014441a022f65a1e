// The capture item's Closed delegate: an agile COM object that raises the
// capture's flag.
#include "pavrel/windows/win32/capture_closed_handler.hpp"

#include <utility>

#include "pavrel/windows/win32/com_object.hpp"

namespace pavrel::win {
namespace {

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

}  // namespace

const IID kIidCaptureClosedHandler = {0xE9C610C0, 0xA68C, 0x5BD9, {0x80, 0x21, 0x85, 0x89, 0x34, 0x6E, 0xEE, 0xE2}};

ComPtr<CaptureClosedDelegate> make_capture_closed_handler(std::shared_ptr<std::atomic<bool>> closed) {
  return ComPtr<CaptureClosedDelegate>(new ClosedHandler(std::move(closed)));
}

}  // namespace pavrel::win
