#include "pavrel/testing/win32/process_loopback_answer.hpp"

// windows.h first: these need its types.
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <objbase.h>

#include <cstdint>

#include "pavrel/windows/win32/com_object.hpp"

namespace pavrel::win::testing {
namespace {

// The activation's parameters for one process tree, laid out as Windows
// documents them (AUDIOCLIENT_ACTIVATION_PARAMS, which MinGW's headers
// lack): the type (1, process loopback), the process id, the mode (0, the
// process's tree included).
struct LoopbackParams {
  std::int32_t activation_type;
  DWORD target_process_id;
  std::int32_t loopback_mode;
};
static_assert(sizeof(LoopbackParams) == 12);

// Sets the event when the system has completed the activation. Agile, as
// the activation requires of its handler: on the one base of every COM
// object; the last Release deletes it.
class CompletionHandler final : public ComObject<IActivateAudioInterfaceCompletionHandler> {
 public:
  explicit CompletionHandler(HANDLE completed) : completed_(completed) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return answer(iid, out,
                  {{&__uuidof(IActivateAudioInterfaceCompletionHandler),
                    static_cast<IActivateAudioInterfaceCompletionHandler*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE ActivateCompleted(IActivateAudioInterfaceAsyncOperation*) override {
    SetEvent(completed_);
    return S_OK;
  }

 private:
  ~CompletionHandler() override { CloseHandle(completed_); }

  HANDLE completed_;
};

}  // namespace

std::optional<HRESULT> system_process_loopback(DWORD process_id, DWORD limit_ms) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  HANDLE completed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (completed == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  HANDLE waited = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), completed, GetCurrentProcess(), &waited, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    const DWORD error = GetLastError();
    CloseHandle(completed);
    return HRESULT_FROM_WIN32(error);
  }
  // The handler owns its copy of the event, so that a completion after the
  // time limit still finds one.
  auto* handler = new CompletionHandler(completed);

  LoopbackParams params{1, process_id, 0};
  PROPVARIANT variant{};
  variant.vt = VT_BLOB;
  variant.blob.cbSize = sizeof params;
  variant.blob.pBlobData = reinterpret_cast<BYTE*>(&params);
  IActivateAudioInterfaceAsyncOperation* operation = nullptr;
  std::optional<HRESULT> answer =
      ActivateAudioInterfaceAsync(L"VAD\\Process_Loopback", __uuidof(IAudioClient), &variant, handler, &operation);
  handler->Release();
  if (SUCCEEDED(*answer)) {
    if (WaitForSingleObject(waited, limit_ms) != WAIT_OBJECT_0) {
      answer = std::nullopt;
    } else if (operation == nullptr) {
      answer = E_POINTER;
    } else {
      HRESULT activated = E_FAIL;
      IUnknown* client = nullptr;
      const HRESULT asked = operation->GetActivateResult(&activated, &client);
      if (FAILED(asked)) {
        answer = asked;
      } else if (FAILED(activated)) {
        answer = activated;
      } else {
        answer = client != nullptr ? S_OK : E_NOINTERFACE;
      }
      if (client != nullptr) client->Release();
    }
  }
  if (operation != nullptr) operation->Release();
  CloseHandle(waited);
  return answer;
}

}  // namespace pavrel::win::testing
