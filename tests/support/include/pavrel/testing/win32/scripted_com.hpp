#pragma once
// The common ground of the scripted COM objects the Windows tests stand in
// for what Wine lacks: each lives in the test (never deleted by its last
// Release), counts its references so that a test sees everything given back,
// answers QueryInterface for the interfaces it was made with, and can say
// that an interface records error objects (ISupportErrorInfo). A failure
// scripted on a call can leave a description for the thread, as a real
// object's would.

#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "pavrel/windows/win32/restricted_error_info.hpp"

namespace pavrel::win::testing {

// A reference count and an interface table for an object whose first base
// is `Main`. The test holds the first reference; `references()` is 1 when
// nothing else holds it.
template <class Main>
class Scripted : public Main, public ISupportErrorInfo {
 public:
  struct Answer {
    IID iid;
    IUnknown* pointer;
  };

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_ISupportErrorInfo) && !records_errors_for.empty()) {
      *out = static_cast<ISupportErrorInfo*>(this);
    } else if (IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Main*>(this);
    } else {
      for (const IID& refused : refused_) {
        if (IsEqualIID(iid, refused)) return E_NOINTERFACE;
      }
      for (const Answer& answer : answers_) {
        if (!IsEqualIID(iid, answer.iid)) continue;
        // Another object's interface counts on that object.
        answer.pointer->AddRef();
        *out = answer.pointer;
        return S_OK;
      }
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID iid) override {
    for (const IID& recorded : records_errors_for) {
      if (IsEqualIID(iid, recorded)) return S_OK;
    }
    return S_FALSE;
  }

  [[nodiscard]] ULONG references() const { return references_.load(); }
  // The object as IUnknown, for the tables of other objects.
  IUnknown* unknown() { return static_cast<Main*>(this); }

  // The interfaces for which this object leaves error objects.
  std::vector<IID> records_errors_for;
  // Answers no more for the interface.
  void refuse(const IID& iid) { refused_.push_back(iid); }

 protected:
  // Each interface answered beside IUnknown, with the pointer answered (an
  // interface of this object or of another).
  void answer(const IID& iid, IUnknown* pointer) { answers_.push_back({iid, pointer}); }
  void answer_main(const IID& iid) { answer(iid, static_cast<Main*>(this)); }

 private:
  std::atomic<ULONG> references_{1};
  std::vector<Answer> answers_;
  std::vector<IID> refused_;
};

// Leaves an error object with the description for the calling thread, as
// a failing COM method does before it returns.
inline void leave_error_description(const std::wstring& description) {
  ICreateErrorInfo* made = nullptr;
  if (FAILED(CreateErrorInfo(&made))) return;
  made->SetDescription(const_cast<LPOLESTR>(description.c_str()));
  IErrorInfo* info = nullptr;
  if (SUCCEEDED(made->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
    SetErrorInfo(0, info);
    info->Release();
  }
  made->Release();
}

// A restricted error object as a Windows Runtime call leaves it: its code,
// its descriptions, and the ordinary interface through which the thread
// holds it. It frees itself with its last reference.
class RestrictedError final : public IErrorInfo, public RestrictedErrorInfo {
 public:
  RestrictedError(HRESULT code, std::wstring description, std::wstring restricted)
      : code_(code), description_(std::move(description)), restricted_(std::move(restricted)) {}

  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IErrorInfo)) {
      *out = static_cast<IErrorInfo*>(this);
    } else if (IsEqualIID(iid, kIidRestrictedErrorInfo)) {
      *out = static_cast<RestrictedErrorInfo*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetGUID(GUID* guid) override {
    *guid = GUID_NULL;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* source) override {
    *source = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* description) override {
    *description = text(description_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* file) override {
    *file = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* context) override {
    *context = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetErrorDetails(BSTR* description, HRESULT* error, BSTR* restricted,
                                            BSTR* capability) override {
    *description = text(description_);
    *error = code_;
    *restricted = text(restricted_);
    *capability = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetReference(BSTR* reference) override {
    *reference = nullptr;
    return S_OK;
  }

 private:
  ~RestrictedError() = default;
  static BSTR text(const std::wstring& value) { return value.empty() ? nullptr : SysAllocString(value.c_str()); }

  std::atomic<ULONG> references_{1};
  HRESULT code_;
  std::wstring description_;
  std::wstring restricted_;
};

// Leaves a restricted error object for the calling thread, as a failing
// Windows Runtime call does: the code it names, its plain description and
// its restricted one (empty: none).
inline void leave_restricted_error(HRESULT code, const std::wstring& description,
                                   const std::wstring& restricted = {}) {
  auto* made = new RestrictedError(code, description, restricted);
  SetErrorInfo(0, made);
  made->Release();
}

// Whether the thread holds an error object now (reading it clears it).
inline bool take_error_description() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return false;
  info->Release();
  return true;
}

}  // namespace pavrel::win::testing
