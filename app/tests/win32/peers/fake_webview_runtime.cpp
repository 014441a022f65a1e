// A stand-in for the web-view runtime's DLL (and, copied under the loader's
// name, for the loader DLL): its export records the arguments it got in
// the file named by PAVREL_FAKE_WEBVIEW_RECORD and does what
// PAVREL_FAKE_WEBVIEW_MODE says: "ok" calls the handler with S_OK, "fail"
// returns E_FAIL without calling it, "callback-fail" calls it with E_FAIL.
// Built a second time with PAVREL_NO_EXPORT: a DLL without the exports.

#include <windows.h>
#include <unknwn.h>

#include <fstream>
#include <string>

// Outside the unnamed namespace: there the compiler would see that nothing
// in this file implements it and treat a call of Invoke as unreachable.
struct Handler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, IUnknown* environment) = 0;
};

namespace {

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length == 0 || length >= 1024 ? std::wstring() : std::wstring(value, length);
}

[[maybe_unused]] HRESULT answer(const std::wstring& line, Handler* handler) {
  const std::wstring record = variable(L"PAVREL_FAKE_WEBVIEW_RECORD");
  if (!record.empty()) {
    std::wofstream(record.c_str(), std::ios::app | std::ios::binary) << line << L"\n";
  }
  const std::wstring mode = variable(L"PAVREL_FAKE_WEBVIEW_MODE");
  if (mode == L"fail") return E_FAIL;
  if (handler != nullptr) handler->Invoke(mode == L"callback-fail" ? E_FAIL : S_OK, nullptr);
  return S_OK;
}

}  // namespace

#ifndef PAVREL_NO_EXPORT
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool checked, int runtime_type, PCWSTR user_data_folder, IUnknown* options, Handler* handler) {
  return answer(L"runtime " + std::to_wstring(checked) + L" " + std::to_wstring(runtime_type) + L" " +
                    (user_data_folder ? user_data_folder : L"(null)") + (options ? L" options" : L" no-options"),
                handler);
}

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options, Handler* handler) {
  return answer(L"loader " + std::wstring(browser_folder ? browser_folder : L"(null)") + L" " +
                    (user_data_folder ? user_data_folder : L"(null)") + (options ? L" options" : L" no-options"),
                handler);
}
#else
extern "C" __declspec(dllexport) int pavrel_nothing_here() { return 0; }
#endif
