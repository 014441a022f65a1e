#pragma once
// What every COM object of the program shares: a thread-safe reference
// count, and IUnknown, IAgileObject and IMarshal answered through the
// free-threaded marshaler, so the object is called directly from any thread
// and any apartment, as the drag and drop code needs.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <initializer_list>
#include <tuple>
#include <utility>

namespace pavrel::win {

// {94EA2B94-E9CC-49E0-C0FF-EE64CA8F5B90}
inline constexpr IID kAgileObjectIid = {0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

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
  ComObject() = default;
  virtual ~ComObject() {
    if (IUnknown* marshaler = marshaler_.load()) marshaler->Release();
  }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  // The object's own IUnknown: its first interface.
  IUnknown* identity() { return static_cast<IUnknown*>(static_cast<std::tuple_element_t<0, std::tuple<Interfaces...>>*>(this)); }

  // Answers the listed interfaces, IUnknown, IAgileObject and IMarshal.
  HRESULT answer(REFIID iid, void** out, std::initializer_list<std::pair<const IID*, void*>> offered) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsEqualIID(iid, IID_IMarshal)) {
      if (marshaler_ == nullptr) {
        IUnknown* made = nullptr;
        if (FAILED(CoCreateFreeThreadedMarshaler(identity(), &made))) return E_NOINTERFACE;
        IUnknown* expected = nullptr;
        if (!marshaler_.compare_exchange_strong(expected, made)) made->Release();
      }
      return marshaler_.load()->QueryInterface(iid, out);
    }
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, kAgileObjectIid)) {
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
  std::atomic<ULONG> references_{1};
  std::atomic<IUnknown*> marshaler_{nullptr};
};

}  // namespace pavrel::win
