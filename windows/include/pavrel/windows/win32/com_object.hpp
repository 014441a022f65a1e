#pragma once
// What every COM object of the program shares: a thread-safe reference
// count, and IUnknown, IAgileObject and IMarshal answered through the
// free-threaded marshaler, so the object is called directly from any thread
// and any apartment, as drag and drop and the system's completion callbacks
// need. Windows only.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace pavrel::win {

// Makes the free-threaded marshaler aggregated by an object
// (CoCreateFreeThreadedMarshaler's shape).
using MarshalerMaker = HRESULT(WINAPI*)(IUnknown* outer, IUnknown** marshaler);

template <class... Interfaces>
class ComObject : public Interfaces... {
 public:
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // The marshaler is made through `make_marshaler` the first time IMarshal
  // is asked for; the system's own maker unless a test gives one.
  explicit ComObject(MarshalerMaker make_marshaler = CoCreateFreeThreadedMarshaler)
      : make_marshaler_(make_marshaler) {}
  virtual ~ComObject() {
    if (IUnknown* marshaler = marshaler_.load()) marshaler->Release();
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // The object's own IUnknown: its first interface.
  IUnknown* identity() { return static_cast<IUnknown*>(static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this)); }

  // Answers the listed interfaces, IUnknown, IAgileObject and IMarshal; no
  // IMarshal while the marshaler can't be made (asked again, it is tried
  // again).
  HRESULT answer(REFIID iid, void** out, std::initializer_list<std::pair<const IID*, void*>> offered) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IMarshal)) {
      if (marshaler_ == nullptr) {
        IUnknown* made = nullptr;
        if (FAILED(make_marshaler_(identity(), &made)) || made == nullptr) return E_NOINTERFACE;
        IUnknown* expected = nullptr;
        if (!marshaler_.compare_exchange_strong(expected, made)) made->Release();
      }
      return marshaler_.load()->QueryInterface(iid, out);
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IAgileObject))) {
      *out = identity();
    } else {
      for (const auto& [known, pointer] : offered) {
        if (IsEqualIID(iid, *known)) *out = pointer;
      }
    }
    if (*out == nullptr) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

 private:
  MarshalerMaker make_marshaler_;
  std::atomic<ULONG> references_{1};
  std::atomic<IUnknown*> marshaler_{nullptr};
};

}  // namespace pavrel::win
