#pragma once
// The web view's handler objects: one COM object per callback, on the
// program's one COM base, whose Invoke forwards to a function. The runtime
// calls every one of them on the main thread.

#include <windows.h>

#include <functional>
#include <utility>

#include "pavrel/windows/win32/com_object.hpp"

namespace pavrel::app::win32 {

// A handler: the COM base's IUnknown plus Invoke, which calls the function.
template <class I, class... Args>
class WebViewCallback final : public win::ComObject<I> {
 public:
  WebViewCallback(const GUID& iid, std::function<HRESULT(Args...)> body) : iid_(iid), body_(std::move(body)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return this->answer(riid, out, {{&iid_, static_cast<I*>(this)}});
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  GUID iid_;
  std::function<HRESULT(Args...)> body_;
};

// Hands a new handler to the call and drops our own reference.
template <class I, class... Args, class Call>
HRESULT with_callback(const GUID& iid, std::function<HRESULT(Args...)> body, Call call) {
  auto* handler = new WebViewCallback<I, Args...>(iid, std::move(body));
  const HRESULT result = call(handler);
  handler->Release();
  return result;
}

}  // namespace pavrel::app::win32
