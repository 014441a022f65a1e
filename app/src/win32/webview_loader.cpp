#include "pavrel/app/win32/webview_loader.hpp"

#include <windows.h>

#include <vector>

namespace pavrel::app::win32 {
namespace {

using LoaderCreate = HRESULT(STDMETHODCALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                                                 webview::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using RuntimeCreate = HRESULT(STDMETHODCALLTYPE*)(bool, int runtime_type, PCWSTR user_data_folder, IUnknown* options,
                                                  webview::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

std::wstring registry_folder(HKEY root) {
  DWORD size = 0;
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6432KEY;
  if (RegGetValueW(root, kRuntimeClientStateKey, kRuntimeFolderValue, flags, nullptr, nullptr, &size) !=
          ERROR_SUCCESS ||
      size < sizeof(wchar_t)) {
    return {};
  }
  std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
  DWORD got = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(root, kRuntimeClientStateKey, kRuntimeFolderValue, flags, nullptr, text.data(), &got) !=
      ERROR_SUCCESS) {
    return {};
  }
  return std::wstring(text.data());
}

// Loaded for good: the environment's code lives in it.
FARPROC export_of(const std::filesystem::path& dll, const char* name) {
  HMODULE module = LoadLibraryExW(dll.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) return nullptr;
  FARPROC function = GetProcAddress(module, name);
  if (function == nullptr) FreeLibrary(module);
  return function;
}

}  // namespace

std::filesystem::path runtime_dll_from_registry() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    const std::wstring folder = registry_folder(root);
    if (!folder.empty()) return std::filesystem::path(folder) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
  }
  return {};
}

HRESULT create_webview_environment(const WebViewPlaces& places, const std::filesystem::path& user_data_folder,
                                   webview::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  const std::wstring data = user_data_folder.wstring();
  const auto loader = places.program_folder / L"WebView2Loader.dll";
  if (std::error_code ignored; std::filesystem::is_regular_file(loader, ignored)) {
    if (auto create = reinterpret_cast<LoaderCreate>(
            reinterpret_cast<void*>(export_of(loader, "CreateCoreWebView2EnvironmentWithOptions")))) {
      return create(nullptr, data.c_str(), nullptr, handler);
    }
  }
  const auto runtime = runtime_dll_from_registry();
  if (runtime.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  auto create = reinterpret_cast<RuntimeCreate>(
      reinterpret_cast<void*>(export_of(runtime, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  return create(true, 0, data.c_str(), nullptr, handler);
}

}  // namespace pavrel::app::win32
