#include "error_text.hpp"

#include <oleauto.h>
#include <unknwn.h>

#include "pavrel/core/os/io_error.hpp"
#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/error_text.hpp"

namespace pavrel::win {
namespace {

// IRestrictedErrorInfo, which MinGW's headers lack; its IID and methods in
// the documented order.
const IID kIidRestrictedErrorInfo = {0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

struct RestrictedErrorInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description,
                                                    BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

using GetRestrictedErrorInfoFn = HRESULT(WINAPI*)(RestrictedErrorInfo**);

std::string take_bstr(BSTR text) {
  if (text == nullptr) return {};
  std::u16string wide(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  SysFreeString(text);
  return utf16_to_utf8(wide);
}

// Not exported by every system (Wine answers E_NOTIMPL): found at run time.
GetRestrictedErrorInfoFn restricted_error_source() {
  static const GetRestrictedErrorInfoFn found = [] {
    HMODULE combase = LoadLibraryW(L"combase.dll");
    if (combase == nullptr) return GetRestrictedErrorInfoFn{};
    return reinterpret_cast<GetRestrictedErrorInfoFn>(
        reinterpret_cast<void*>(GetProcAddress(combase, "GetRestrictedErrorInfo")));
  }();
  return found;
}

// A restricted description is taken only for the very code that failed, so
// that a description left over from an earlier call is not shown.
std::string restricted_description(HRESULT code) {
  const GetRestrictedErrorInfoFn source = restricted_error_source();
  if (source == nullptr) return {};
  RestrictedErrorInfo* info = nullptr;
  if (FAILED(source(&info)) || info == nullptr) return {};
  BSTR description = nullptr;
  BSTR restricted = nullptr;
  BSTR capability = nullptr;
  HRESULT recorded = S_OK;
  std::string text;
  if (SUCCEEDED(info->GetErrorDetails(&description, &recorded, &restricted, &capability))) {
    std::string plain = take_bstr(description);
    std::string detailed = take_bstr(restricted);
    take_bstr(capability);
    if (recorded == code) text = !detailed.empty() ? std::move(detailed) : std::move(plain);
  }
  info->Release();
  return text;
}

std::string ordinary_description() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  BSTR description = nullptr;
  std::string text;
  if (SUCCEEDED(info->GetDescription(&description))) text = take_bstr(description);
  info->Release();
  return text;
}

}  // namespace

std::string windows_error_text(DWORD code) {
  std::string text = os::system_sentence(static_cast<int>(code));
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

std::string last_error_text() { return windows_error_text(GetLastError()); }

std::string error_message(long code) {
  const auto hresult = static_cast<HRESULT>(code);
  std::string recorded = restricted_description(hresult);
  if (recorded.empty()) recorded = ordinary_description();
  return choose_error_message(recorded, os::system_sentence(static_cast<int>(hresult)),
                              static_cast<std::uint32_t>(hresult));
}

std::string win32_error_message(unsigned long code) {
  return choose_error_message({}, os::system_sentence(static_cast<int>(code)), static_cast<std::uint32_t>(code));
}

std::string last_error_message() { return win32_error_message(GetLastError()); }

}  // namespace pavrel::win
