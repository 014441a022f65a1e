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

// Whether the thread holds an error object now (reading it clears it).
inline bool take_error_description() {
  IErrorInfo* info = nullptr;
  if (GetErrorInfo(0, &info) != S_OK || info == nullptr) return false;
  info->Release();
  return true;
}

}  // namespace pavrel::win::testing
