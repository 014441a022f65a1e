// The web view inside one app window: its settings, its filters and
// handlers, the bridge to the page's commands, and its teardown.
#include "pavrel/app/win32/webview_host.hpp"

#include <shlwapi.h>

#include <utility>

#include "pavrel/windows/utf16.hpp"
#include "pavrel/windows/win32/error_text.hpp"
#include "pavrel/windows/win32/wide_text.hpp"
#include "webview_callback.hpp"

namespace pavrel::app::win32 {

using namespace webview;

namespace {

// Takes a string the runtime returned and frees it.
std::string take(LPWSTR text) {
  if (text == nullptr) return {};
  const std::wstring_view view(text);
  std::string out = win::utf16_to_utf8(std::u16string(view.begin(), view.end()));
  CoTaskMemFree(text);
  return out;
}

bool in_app_origin(std::string_view uri) { return uri.starts_with(kAppPagesRoot); }

// A failure, or a success that gave nothing.
HRESULT failure_of(HRESULT result) { return FAILED(result) ? result : E_POINTER; }

// Why a window has no web view, for a start of the runtime that failed.
std::string start_failure(HRESULT result) {
  // What the loader answers when no runtime is recorded.
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return "no web view runtime is installed";
  return "the web view runtime couldn't be started (" + win::error_message(result) + ")";
}

class WebViewContent final : public WindowContent {
 public:
  WebViewContent(const WebViewHostParts& parts, HWND window, std::string_view page, ContentEvents events)
      : parts_(parts), window_(window), page_(page), events_(std::move(events)), alive_(std::make_shared<bool>(true)) {
    // Answers come back on pool threads: carried to the main thread, and
    // dropped when this window is gone by then.
    auto weak_alive = std::weak_ptr<bool>(alive_);
    bridge_ = parts_.make_bridge([post = parts_.post, weak_alive, self = this](std::string text) {
      (void)post([weak_alive, self, text = std::move(text)] {
        if (weak_alive.lock()) self->send(text);
      });
    });
  }

  ~WebViewContent() override { close(); }

  // The start of the runtime's environment, or its failure.
  HRESULT start() {
    auto weak_alive = std::weak_ptr<bool>(alive_);
    return parts_.environment->with([this, weak_alive](ICoreWebView2Environment* environment, HRESULT result) {
      if (!weak_alive.lock()) return;
      if (environment == nullptr) {
        return fail("the web view runtime refused to start (" + win::error_message(result) + ")");
      }
      environment_ = environment;
      environment_->AddRef();
      const HRESULT started = with_callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
          kIidControllerCompleted,
          std::function<HRESULT(HRESULT, ICoreWebView2Controller*)>(
              [this, weak_alive](HRESULT result, ICoreWebView2Controller* controller) {
                if (!weak_alive.lock()) return S_OK;
                if (FAILED(result) || controller == nullptr) {
                  fail(in_window_failure(failure_of(result)));
                  return S_OK;
                }
                set_up(controller);
                return S_OK;
              }),
          [&](auto* handler) { return environment_->CreateCoreWebView2Controller(window_, handler); });
      if (FAILED(started)) fail(in_window_failure(started));
    });
  }

  void resized(RECT client) override {
    if (controller_ != nullptr) controller_->put_Bounds(client);
  }
  void moved() override {
    if (controller_ != nullptr) controller_->NotifyParentWindowPositionChanged();
  }
  void visible(bool shown) override {
    if (controller_ != nullptr) controller_->put_IsVisible(shown ? TRUE : FALSE);
  }
  void focus() override {
    if (controller_ != nullptr) controller_->MoveFocus(kMoveFocusProgrammatic);
  }
  void send(std::string_view json) override {
    if (webview_ != nullptr) webview_->PostWebMessageAsJson(win::wide(json).c_str());
  }
  void close() override {
    *alive_ = false;
    alive_ = std::make_shared<bool>(false);
    if (controller_ != nullptr) controller_->Close();
    for (IUnknown* held : std::initializer_list<IUnknown*>{webview_, controller_, environment_}) {
      if (held != nullptr) held->Release();
    }
    webview_ = nullptr;
    controller_ = nullptr;
    environment_ = nullptr;
  }

 private:
  void fail(const std::string& reason) {
    if (events_.failed) events_.failed(reason);
  }

  static std::string in_window_failure(HRESULT result) {
    return "the web view couldn't be made in the window (" + win::error_message(result) + ")";
  }

  void set_up(ICoreWebView2Controller* controller) {
    controller_ = controller;
    controller_->AddRef();
    if (const HRESULT got = controller_->get_CoreWebView2(&webview_); FAILED(got) || webview_ == nullptr) {
      return fail(in_window_failure(failure_of(got)));
    }
    lock_settings();
    EventRegistrationToken token{};
    const std::function<HRESULT(ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*)> navigation =
        [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          LPWSTR uri = nullptr;
          const std::string text = SUCCEEDED(args->get_Uri(&uri)) ? take(uri) : std::string();
          if (!in_app_origin(text)) args->put_Cancel(TRUE);
          return S_OK;
        };
    with_callback<ICoreWebView2NavigationStartingEventHandler>(
        kIidNavigationStartingHandler, navigation, [&](auto* h) { return webview_->add_NavigationStarting(h, &token); });
    with_callback<ICoreWebView2NavigationStartingEventHandler>(
        kIidNavigationStartingHandler, navigation,
        [&](auto* h) { return webview_->add_FrameNavigationStarting(h, &token); });
    with_callback<ICoreWebView2NewWindowRequestedEventHandler>(
        kIidNewWindowRequestedHandler,
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*)>(
            [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              args->put_Handled(TRUE);
              return S_OK;
            }),
        [&](auto* h) { return webview_->add_NewWindowRequested(h, &token); });
    with_callback<ICoreWebView2WebMessageReceivedEventHandler>(
        kIidWebMessageReceivedHandler,
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*)>(
            [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
              LPWSTR source = nullptr;
              if (FAILED(args->get_Source(&source))) return S_OK;
              const std::string from = take(source);
              if (!from_app_origin(from)) return S_OK;
              LPWSTR json = nullptr;
              if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
              const std::string message = take(json);
              if (bridge_) bridge_->receive(from, message);
              return S_OK;
            }),
        [&](auto* h) { return webview_->add_WebMessageReceived(h, &token); });
    with_callback<ICoreWebView2WebResourceRequestedEventHandler>(
        kIidWebResourceRequestedHandler,
        std::function<HRESULT(ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs*)>(
            [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
              answer_resource(args);
              return S_OK;
            }),
        [&](auto* h) { return webview_->add_WebResourceRequested(h, &token); });
    const std::wstring filter = win::wide(kAppPagesRoot) + L"*";
    webview_->AddWebResourceRequestedFilter(filter.c_str(), kResourceContextAll);
    // The page is navigated to only once the bridge script is in place, so
    // that it runs before any of the page's own.
    const std::wstring script = win::wide(bridge_script());
    auto weak_alive = std::weak_ptr<bool>(alive_);
    const HRESULT added = with_callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        kIidScriptCompleted,
        std::function<HRESULT(HRESULT, LPCWSTR)>([this, weak_alive](HRESULT result, LPCWSTR) {
          if (!weak_alive.lock()) return S_OK;
          if (FAILED(result)) {
            fail(script_failure(result));
            return S_OK;
          }
          webview_->Navigate(win::wide(std::string(kAppPagesRoot) + page_).c_str());
          RECT client{};
          GetClientRect(window_, &client);
          controller_->put_Bounds(client);
          controller_->put_IsVisible(TRUE);
          if (events_.ready) events_.ready();
          return S_OK;
        }),
        [&](auto* h) { return webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), h); });
    if (FAILED(added)) fail(script_failure(added));
  }

  static std::string script_failure(HRESULT result) {
    return "the page's bridge couldn't be added (" + win::error_message(result) + ")";
  }

  void lock_settings() {
    ICoreWebView2Settings* settings = nullptr;
    if (FAILED(webview_->get_Settings(&settings)) || settings == nullptr) return;
    settings->put_IsScriptEnabled(TRUE);
    settings->put_IsWebMessageEnabled(TRUE);
    // Settings asks with confirm().
    settings->put_AreDefaultScriptDialogsEnabled(TRUE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsBuiltInErrorPageEnabled(FALSE);
    // Older runtimes have no Settings3: their browser keys stay.
    ICoreWebView2Settings3* settings3 = nullptr;
    if (SUCCEEDED(settings->QueryInterface(kIidSettings3, reinterpret_cast<void**>(&settings3))) && settings3) {
      settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
      settings3->Release();
    }
    settings->Release();
  }

  void answer_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ICoreWebView2WebResourceRequest* request = nullptr;
    if (FAILED(args->get_Request(&request)) || request == nullptr) return;
    LPWSTR uri = nullptr;
    const std::string address = SUCCEEDED(request->get_Uri(&uri)) ? take(uri) : std::string();
    request->Release();
    const AssetResponse response = parts_.assets->respond(address);
    IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                                        static_cast<UINT>(response.body.size()));
    if (stream == nullptr) return;
    ICoreWebView2WebResourceResponse* answer = nullptr;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(stream, response.status, win::wide(response.reason).c_str(),
                                                          win::wide(response.headers).c_str(), &answer)) &&
        answer != nullptr) {
      args->put_Response(answer);
      answer->Release();
    }
    stream->Release();
  }

  WebViewHostParts parts_;
  HWND window_;
  std::string page_;
  ContentEvents events_;
  std::shared_ptr<bool> alive_;
  std::shared_ptr<PageBridge> bridge_;
  ICoreWebView2Environment* environment_ = nullptr;
  ICoreWebView2Controller* controller_ = nullptr;
  ICoreWebView2* webview_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<WindowContent>, std::string> make_webview_content(const WebViewHostParts& parts,
                                                                               HWND window, std::string_view page,
                                                                               ContentEvents events) {
  if (!parts.environment || parts.assets == nullptr) return std::unexpected("the window has no pages to show");
  auto content = std::make_unique<WebViewContent>(parts, window, page, std::move(events));
  if (const HRESULT started = content->start(); FAILED(started)) {
    return std::unexpected(start_failure(started));
  }
  return content;
}

}  // namespace pavrel::app::win32
