#pragma once
// IRestrictedErrorInfo, which MinGW's headers lack: the error object a
// Windows Runtime call leaves for its thread, in the same place as an
// ordinary error object (SetErrorInfo, GetErrorInfo), with its documented
// IID and its methods in their documented order after IUnknown's. Windows
// only.

#include <windows.h>
#include <oleauto.h>

namespace pavrel::win {

inline constexpr IID kIidRestrictedErrorInfo = {
    0x82BA7092, 0x4C88, 0x427D, {0xA7, 0xBC, 0x16, 0xDD, 0x93, 0xFE, 0xB6, 0x7E}};

struct RestrictedErrorInfo : IUnknown {
  // The failure's code, its plain description and its restricted one (either
  // may be none) and the capability it lacked.
  virtual HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted_description,
                                                    BSTR* capability_sid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) = 0;
};

}  // namespace pavrel::win
