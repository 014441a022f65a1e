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

// The thread's error object is taken (which clears it) whatever happens, so
// that it never outlives the failure it was left for. Its description is
// used only when the failing object says that the interface it failed on
// records error objects: anything else may have been left by an earlier
// call on this thread.
std::string ordinary_description(IUnknown* object, const IID* iid) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  bool belongs = false;
  if (object != nullptr && iid != nullptr) {
    ISupportErrorInfo* support = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) &&
        support != nullptr) {
      belongs = support->InterfaceSupportsErrorInfo(*iid) == S_OK;
      support->Release();
    }
  }
  BSTR description = nullptr;
  std::string text;
  if (belongs && SUCCEEDED(info->GetDescription(&description))) text = take_bstr(description);
  info->Release();
  return text;
}

std::string hresult_message(HRESULT code, IUnknown* object, const IID* iid) {
  std::string recorded = restricted_description(code);
  // Taken even when the restricted description answered, so that it can't
  // pass for a later failure's.
  std::string ordinary = ordinary_description(object, iid);
  if (recorded.empty()) recorded = std::move(ordinary);
  return choose_error_message(recorded, os::system_sentence(static_cast<int>(code)),
                              static_cast<std::uint32_t>(code));
}

}  // namespace

std::string windows_error_text(DWORD code) {
  std::string text = os::system_sentence(static_cast<int>(code));
  if (text.empty()) text = "Windows error " + std::to_string(code);
  return text;
}

std::string last_error_text() { return windows_error_text(GetLastError()); }

std::string error_message(long code) { return hresult_message(static_cast<HRESULT>(code), nullptr, nullptr); }

std::string error_message(long code, IUnknown* object, const IID& iid) {
  return hresult_message(static_cast<HRESULT>(code), object, &iid);
}

std::string win32_error_message(unsigned long code) {
  return choose_error_message({}, os::system_sentence(static_cast<int>(code)), static_cast<std::uint32_t>(code));
}

std::string last_error_message() { return win32_error_message(GetLastError()); }

}  // namespace pavrel::win
