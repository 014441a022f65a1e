#pragma once
// The one web-view environment of the program, started at the first window
// and shared by every window after; a failed start is not kept. Main thread
// only.

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "pavrel/app/win32/webview_api.hpp"
#include "pavrel/app/win32/webview_loader.hpp"

namespace pavrel::app::win32 {

// The one environment, started at the first window.
class WebViewEnvironment {
 public:
  // Starts creating the environment with the handler (the loader, or a
  // test's fake).
  using Starter = std::function<HRESULT(webview::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*)>;
  explicit WebViewEnvironment(Starter start) : start_(std::move(start)) {}
  // Over the installed runtime, its data in the folder.
  static std::shared_ptr<WebViewEnvironment> installed(WebViewPlaces places, std::filesystem::path user_data_folder);
  ~WebViewEnvironment();
  // Calls back with the environment, or with null and the start's failure
  // when it failed later; gives the start's failure at once when it cannot
  // be started (S_OK when it is started, waited for or ready). A failed
  // start is not kept: the next call starts it again.
  using Use = std::function<void(webview::ICoreWebView2Environment*, HRESULT)>;
  HRESULT with(Use use);

 private:
  void completed(HRESULT result, webview::ICoreWebView2Environment* environment);

  enum class State { idle, pending, ready };
  Starter start_;
  State state_ = State::idle;
  webview::ICoreWebView2Environment* environment_ = nullptr;
  std::vector<Use> waiting_;
};

}  // namespace pavrel::app::win32
