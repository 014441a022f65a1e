#include "error_text.hpp"

#include <oleauto.h>
#include <unknwn.h>

#include "pavrel/core/os/io_error.hpp"
#include "pavrel/windows/error_message.hpp"
#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/win32/restricted_error_info.hpp"

namespace pavrel::win {
namespace {

std::string take_bstr(BSTR text) {
  if (text == nullptr) return {};
  std::u16string wide(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
  SysFreeString(text);
  return utf16_to_utf8(wide);
}

// Whether the failing object says that its interface records error objects.
bool records_errors(IUnknown* object, const IID* iid) {
  if (object == nullptr || iid == nullptr) return false;
  ISupportErrorInfo* support = nullptr;
  if (FAILED(object->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) ||
      support == nullptr) {
    return false;
  }
  const bool records = support->InterfaceSupportsErrorInfo(*iid) == S_OK;
  support->Release();
  return records;
}

// A restricted error object's description, when it was left for this very
// code: its restricted description, else its plain one.
std::string restricted_text(RestrictedErrorInfo& info, HRESULT code) {
  BSTR description = nullptr;
  BSTR restricted = nullptr;
  BSTR capability = nullptr;
  HRESULT recorded = S_OK;
  if (FAILED(info.GetErrorDetails(&description, &recorded, &restricted, &capability))) return {};
  std::string plain = take_bstr(description);
  std::string detailed = take_bstr(restricted);
  take_bstr(capability);
  if (recorded != code) return {};
  return !detailed.empty() ? detailed : plain;
}

// The thread's error object, restricted or ordinary (a Windows Runtime call
// leaves its restricted one in the same place), is taken, which clears it,
// whatever happens, so that it never outlives the failure it was left for.
// A restricted one names the code it was left for, and is this failure's
// when that is this code: Windows Runtime objects seldom say that they
// record error objects, so the code alone decides. An ordinary one names
// nothing, and is used only when the failing object says that the
// interface it failed on records error objects: anything else may have
// been left by an earlier call on this thread.
std::string recorded_description(HRESULT code, IUnknown* object, const IID* iid) {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return {};
  std::string text;
  RestrictedErrorInfo* restricted = nullptr;
  if (SUCCEEDED(info->QueryInterface(kIidRestrictedErrorInfo, reinterpret_cast<void**>(&restricted))) &&
      restricted != nullptr) {
    text = restricted_text(*restricted, code);
    restricted->Release();
  } else if (records_errors(object, iid)) {
    BSTR description = nullptr;
    if (SUCCEEDED(info->GetDescription(&description))) text = take_bstr(description);
  }
  info->Release();
  return text;
}

std::string hresult_message(HRESULT code, IUnknown* object, const IID* iid) {
  return choose_error_message(recorded_description(code, object, iid), os::system_sentence(static_cast<int>(code)),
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

void ignore_failure(long) { SetErrorInfo(0, nullptr); }

std::string win32_error_message(unsigned long code) {
  return choose_error_message({}, os::system_sentence(static_cast<int>(code)), static_cast<std::uint32_t>(code));
}

std::string last_error_message() { return win32_error_message(GetLastError()); }

}  // namespace pavrel::win
