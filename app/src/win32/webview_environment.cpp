// The one web-view environment of the program: started at the first window
// that needs it, shared by the windows after, started again after a failure.
#include "pavrel/app/win32/webview_environment.hpp"

#include <utility>

#include "webview_callback.hpp"

namespace pavrel::app::win32 {

using namespace webview;

std::shared_ptr<WebViewEnvironment> WebViewEnvironment::installed(WebViewPlaces places,
                                                                 std::filesystem::path user_data_folder) {
  return std::make_shared<WebViewEnvironment>(
      [places = std::move(places), data = std::move(user_data_folder)](
          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        return create_webview_environment(places, data, handler);
      });
}

WebViewEnvironment::~WebViewEnvironment() {
  if (environment_ != nullptr) environment_->Release();
}

HRESULT WebViewEnvironment::with(Use use) {
  switch (state_) {
    case State::ready: use(environment_, S_OK); return S_OK;
    case State::pending: waiting_.push_back(std::move(use)); return S_OK;
    case State::idle: break;
  }
  state_ = State::pending;
  waiting_.push_back(std::move(use));
  const HRESULT started = with_callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      kIidEnvironmentCompleted,
      std::function<HRESULT(HRESULT, ICoreWebView2Environment*)>(
          [this](HRESULT result, ICoreWebView2Environment* environment) {
            completed(result, environment);
            return S_OK;
          }),
      [&](auto* handler) { return start_(handler); });
  if (FAILED(started)) {
    // A failed start keeps nothing: the next window tries again.
    if (state_ == State::pending) state_ = State::idle;
    waiting_.clear();
    return started;
  }
  return S_OK;
}

void WebViewEnvironment::completed(HRESULT result, ICoreWebView2Environment* environment) {
  // An answer without an environment is a failure too.
  if (SUCCEEDED(result) && environment == nullptr) result = E_POINTER;
  if (SUCCEEDED(result)) {
    environment_ = environment;
    environment_->AddRef();
    state_ = State::ready;
  } else {
    // The windows waiting now fail; the next one starts it again, so one
    // failed start (a runtime updating, a folder busy) is not for good.
    state_ = State::idle;
  }
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& use : waiting) use(environment_, result);
}

}  // namespace pavrel::app::win32
