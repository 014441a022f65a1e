#include "pavrel/windows/win32/audio_activation_handler.hpp"

#include <inspectable.h>
#include <objbase.h>

#include <utility>

#include "pavrel/windows/win32/com_object.hpp"

namespace pavrel::win {
namespace {

// Sets the shared event when Windows has finished the activation, on a
// thread of Windows' choosing. Agile, with the free-threaded marshaler, so
// that Windows may call it from anywhere.
class AudioActivationHandler final
    : public ComObject<IActivateAudioInterfaceCompletionHandler, IInspectable> {
 public:
  explicit AudioActivationHandler(std::shared_ptr<void> event) : event_(std::move(event)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out,
                  {{&__uuidof(IActivateAudioInterfaceCompletionHandler),
                    static_cast<IActivateAudioInterfaceCompletionHandler*>(this)},
                   {&__uuidof(IInspectable), static_cast<IInspectable*>(this)}});
  }

  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation*) override {
    if (!SetEvent(event_.get())) return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
  }

 private:
  std::shared_ptr<void> event_;
};

}  // namespace

IActivateAudioInterfaceCompletionHandler* new_activation_handler(std::shared_ptr<void> event) {
  return new AudioActivationHandler(std::move(event));
}

}  // namespace pavrel::win
