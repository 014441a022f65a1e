// The web-view host over fake runtime objects: the settings it locks, the
// bridge script added before the page is navigated to, the resource filter
// and the answers from the asset table, foreign navigations (frames too)
// cancelled, new windows handled with nothing, messages from another origin
// dropped and the app's own answered, a failing controller reported.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pavrel/app/win32/webview_host.hpp"
#include "pavrel/testing/app/null_bodies.hpp"
#include "pavrel/testing/win32/sound_fixture.hpp"
#include "pavrel/windows/error_message.hpp"

namespace pavrel::app::win32::webview_host_test {
namespace {

using namespace webview;

#define U(n) \
  HRESULT STDMETHODCALLTYPE unused_##n() override { return E_NOTIMPL; }
// Stack-owned fakes: references are counted, never deleted.
#define FAKE_UNKNOWN                                                       \
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {  \
    *out = this;                                                           \
    AddRef();                                                              \
    return S_OK;                                                           \
  }                                                                        \
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }             \
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }            \
  ULONG refs = 1;

// The system's text for a code, else the code in hexadecimal: what the rest
// of the Windows layer gives for a failed call.
std::string text_of(HRESULT code) {
  const std::string system = win::testing::format_message(static_cast<DWORD>(code));
  return system.empty() ? win::hex_code(static_cast<std::uint32_t>(code)) : system;
}

std::string narrow(LPCWSTR text) {
  std::string out;
  for (; text && *text; ++text) out += static_cast<char>(*text);
  return out;
}

// The strings handed out as the runtime would and not yet freed, seen by a
// spy on the task allocator, and how many were handed out.
std::set<void*> live_strings;
int strings_given = 0;

struct FreeSpy final : IMallocSpy {
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IMallocSpy)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* p) override { return p; }
  void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
    live_strings.erase(p);
    return p;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T size, void** out, BOOL) override {
    *out = p;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override { return p; }
  void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

// Lives for the process: a spy stays registered while its blocks live.
FreeSpy free_spy;

// A string as the runtime returns it: the caller frees it.
LPWSTR returned(const std::string& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  live_strings.insert(out);
  ++strings_given;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<wchar_t>(text[i]);
  out[text.size()] = 0;
  return out;
}

struct Log {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  std::ptrdiff_t at(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) - lines.begin();
  }
};

struct FakeSettings final : ICoreWebView2Settings3 {
  explicit FakeSettings(Log& log) : log(log) {}
  FAKE_UNKNOWN
  HRESULT put(const char* name, BOOL on) {
    log.add(std::string(name) + (on ? " on" : " off"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL on) override { return put("script", on); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) override { return put("web messages", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL on) override { return put("dialogs", on); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return put("status bar", on); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return put("inspector", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override { return put("context menus", on); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) override { return put("host objects", on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return put("zoom", on); }
  HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL on) override { return put("error page", on); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) override { return put("browser keys", on); }
  U(3) U(5) U(7) U(9) U(11) U(13) U(15) U(17) U(19) U(21) U(22) U(23)
  Log& log;
};

struct FakeWebView final : ICoreWebView2 {
  explicit FakeWebView(Log& log) : log(log), settings(log) {}
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings.AddRef();
    *out = &settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log.add("navigate " + narrow(uri));
    return S_OK;
  }
  template <class H>
  HRESULT keep(H* handler, H*& slot, const char* name, EventRegistrationToken* token) {
    handler->AddRef();
    slot = handler;
    token->value = ++tokens;
    log.add(std::string("add ") + name);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep(h, navigation, "navigation", t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                        EventRegistrationToken* t) override {
    return keep(h, frame_navigation, "frame navigation", t);
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR text, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    script = narrow(text);
    h->AddRef();
    script_done = h;
    log.add("add script");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    log.add("post " + narrow(json));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep(h, message, "message", t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return keep(h, new_window, "new window", t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return keep(h, resource, "resource", t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    log.add("filter " + narrow(uri) + " " + std::to_string(context));
    return S_OK;
  }
  U(4) U(6) U(9) U(10) U(11) U(12) U(13) U(14) U(15) U(16) U(19) U(20) U(21) U(22) U(23) U(24) U(25) U(26) U(28) U(29) U(30) U(31) U(33) U(36) U(37) U(38) U(39) U(40) U(41) U(42) U(43) U(46) U(47) U(48) U(49) U(50) U(51) U(52) U(53) U(54)
  Log& log;
  FakeSettings settings;
  long long tokens = 0;
  std::string script;
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* script_done = nullptr;
  ICoreWebView2NavigationStartingEventHandler* navigation = nullptr;
  ICoreWebView2NavigationStartingEventHandler* frame_navigation = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource = nullptr;
};

struct FakeController final : ICoreWebView2Controller {
  explicit FakeController(Log& log) : log(log), webview(log) {}
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL on) override {
    log.add(on ? "visible" : "hidden");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    log.add("bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log.add("close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    webview.AddRef();
    *out = &webview;
    return S_OK;
  }
  U(3) U(5) U(7) U(8) U(9) U(10) U(11) U(13) U(14) U(15) U(16) U(17) U(18) U(19) U(20) U(21) U(22)
  Log& log;
  FakeWebView webview;
};

struct FakeResponse final : ICoreWebView2WebResourceResponse {
  FAKE_UNKNOWN
};

struct FakeEnvironment final : ICoreWebView2Environment {
  explicit FakeEnvironment(Log& log) : log(log), controller(log) {}
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    return handler->Invoke(controller_result, SUCCEEDED(controller_result) ? &controller : nullptr);
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    STATSTG stat{};
    content->Stat(&stat, STATFLAG_NONAME);
    log.add("response " + std::to_string(status) + " " + narrow(reason) + " " +
            std::to_string(stat.cbSize.QuadPart) + " bytes\n" + narrow(headers));
    response.AddRef();
    *out = &response;
    return S_OK;
  }
  Log& log;
  FakeController controller;
  FakeResponse response;
  HRESULT controller_result = S_OK;
};

struct FakeNavigationArgs final : ICoreWebView2NavigationStartingEventArgs {
  explicit FakeNavigationArgs(std::string uri) : uri(std::move(uri)) {}
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = returned(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL on) override {
    cancelled = on != FALSE;
    return S_OK;
  }
  U(4) U(5) U(6) U(7)
  std::string uri;
  bool cancelled = false;
};

struct FakeNewWindowArgs final : ICoreWebView2NewWindowRequestedEventArgs {
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = returned("https://example.com/");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL on) override {
    handled = on != FALSE;
    return S_OK;
  }
  U(4) U(5)
  bool handled = false;
};

struct FakeMessageArgs final : ICoreWebView2WebMessageReceivedEventArgs {
  FakeMessageArgs(std::string source, std::string json) : source(std::move(source)), json(std::move(json)) {}
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = returned(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* out) override {
    *out = returned(json);
    return S_OK;
  }
  std::string source;
  std::string json;
};

struct FakeRequest final : ICoreWebView2WebResourceRequest {
  explicit FakeRequest(std::string uri) : uri(std::move(uri)) {}
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = returned(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* out) override {
    *out = returned("GET");
    return S_OK;
  }
  U(4)
  std::string uri;
};

struct FakeResourceArgs final : ICoreWebView2WebResourceRequestedEventArgs {
  explicit FakeResourceArgs(std::string uri) : request(std::move(uri)) {}
  FAKE_UNKNOWN
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request.AddRef();
    *out = &request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    response = r;
    return S_OK;
  }
  U(4)
  FakeRequest request;
  ICoreWebView2WebResourceResponse* response = nullptr;
};

constexpr EmbeddedFile kPages[] = {{"index.html", "<p>hello</p>"}, {"page.js", "1;"}};

struct Host {
  Log log;
  FakeEnvironment environment{log};
  AssetTable assets = *AssetTable::build(kPages);
  CommandPool pool{1};
  HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  bool ready = false;
  std::optional<std::string> failed;
  std::unique_ptr<WindowContent> content;

  void start(HRESULT controller_result = S_OK) {
    environment.controller_result = controller_result;
    content = make_webview_content(
        parts(std::make_shared<WebViewEnvironment>(
            [this](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
              return handler->Invoke(S_OK, &environment);
            })),
        window, "index.html",
        ContentEvents{[this] { ready = true; }, [this](const std::string& reason) { failed = reason; }})
                  .value_or(nullptr);
  }
  WebViewHostParts parts(std::shared_ptr<WebViewEnvironment> shared) {
    WebViewHostParts parts;
    parts.environment = std::move(shared);
    parts.assets = &assets;
    parts.make_bridge = [this](std::function<void(std::string)> send) {
      return std::make_shared<PageBridge>(std::make_shared<testing::NullBodies>(), pool, std::move(send));
    };
    parts.post = [](std::function<void()> task) {
      task();
      return true;
    };
    return parts;
  }
  FakeWebView& webview() { return environment.controller.webview; }
  ~Host() {
    content.reset();
    pool.close();
    DestroyWindow(window);
  }
};

TEST(WebViewHostTest, SettingsLockedScriptBeforeNavigationFilterRegistered) {
  Host host;
  host.start();
  ASSERT_NE(host.content, nullptr);
  for (const char* line : {"script on", "web messages on", "dialogs on", "status bar off", "inspector off",
                           "context menus off", "host objects off", "zoom off", "error page off", "browser keys off",
                           "add navigation", "add frame navigation", "add new window", "add message", "add resource",
                           "filter https://pavrel.invalid/* 0", "add script"}) {
    EXPECT_TRUE(host.log.has(line)) << line;
  }
  EXPECT_EQ(host.webview().script, std::string(bridge_script()));
  // Nothing is navigated to until the script is in place.
  EXPECT_FALSE(host.log.has("navigate https://pavrel.invalid/index.html"));
  EXPECT_FALSE(host.ready);
  ASSERT_NE(host.webview().script_done, nullptr);
  host.webview().script_done->Invoke(S_OK, L"1");
  EXPECT_TRUE(host.ready);
  EXPECT_GT(host.log.at("navigate https://pavrel.invalid/index.html"), host.log.at("add script"));
  EXPECT_TRUE(host.log.has("bounds 300x200"));
  EXPECT_TRUE(host.log.has("visible"));
  host.content->close();
  EXPECT_TRUE(host.log.has("close"));
}

TEST(WebViewHostTest, ForeignNavigationsAreCancelledAndNewWindowsHandledWithNothing) {
  Host host;
  host.start();
  for (auto* handler : {host.webview().navigation, host.webview().frame_navigation}) {
    ASSERT_NE(handler, nullptr);
    for (const auto& [uri, cancelled] : std::vector<std::pair<std::string, bool>>{
             {"https://pavrel.invalid/help.html#sharing", false},
             {"https://example.com/", true},
             {"https://pavrel.invalid.example.com/", true},
             {"http://pavrel.invalid/index.html", true},
             {"about:blank", true}}) {
      FakeNavigationArgs args(uri);
      handler->Invoke(&host.webview(), &args);
      EXPECT_EQ(args.cancelled, cancelled) << uri;
    }
  }
  FakeNewWindowArgs window;
  host.webview().new_window->Invoke(&host.webview(), &window);
  EXPECT_TRUE(window.handled);
}

TEST(WebViewHostTest, OnlyTheAppsPagesReachTheBridgeAndAnswersGoOutAsJson) {
  Host host;
  host.start();
  FakeMessageArgs foreign("https://example.com/", R"({"id":1,"cmd":"system"})");
  host.webview().message->Invoke(&host.webview(), &foreign);
  EXPECT_FALSE(host.log.has(R"(post {"id":1,"ok":"windows"})"));
  FakeMessageArgs own("https://pavrel.invalid/index.html", R"({"id":2,"cmd":"system"})");
  host.webview().message->Invoke(&host.webview(), &own);
  EXPECT_TRUE(host.log.has(R"(post {"id":2,"ok":"windows"})"));
  host.content->send(R"({"event":"help-topic","payload":"files"})");
  EXPECT_TRUE(host.log.has(R"(post {"event":"help-topic","payload":"files"})"));
}

TEST(WebViewHostTest, ResourcesAreAnsweredFromTheAssetTable) {
  Host host;
  host.start();
  const std::string policy = "Content-Security-Policy: " + host.assets.content_security_policy();
  FakeResourceArgs page("https://pavrel.invalid/index.html");
  host.webview().resource->Invoke(&host.webview(), &page);
  EXPECT_TRUE(host.log.has("response 200 OK 12 bytes\nContent-Type: text/html; charset=utf-8\n" + policy));
  EXPECT_NE(page.response, nullptr);
  FakeResourceArgs missing("https://pavrel.invalid/../index.html");
  host.webview().resource->Invoke(&host.webview(), &missing);
  EXPECT_TRUE(host.log.has("response 404 Not Found 0 bytes\nContent-Type: text/plain; charset=utf-8\n" + policy));
}

TEST(WebViewHostTest, EveryStringTheRuntimeReturnsIsFreed) {
  ASSERT_EQ(CoRegisterMallocSpy(&free_spy), S_OK);
  live_strings.clear();
  strings_given = 0;
  {
    Host host;
    host.start();
    FakeNavigationArgs navigation("https://example.com/");
    host.webview().navigation->Invoke(&host.webview(), &navigation);
    FakeMessageArgs foreign("https://example.com/", "{}");
    host.webview().message->Invoke(&host.webview(), &foreign);
    FakeMessageArgs own("https://pavrel.invalid/index.html", R"({"id":2,"cmd":"system"})");
    host.webview().message->Invoke(&host.webview(), &own);
    FakeResourceArgs page("https://pavrel.invalid/index.html");
    host.webview().resource->Invoke(&host.webview(), &page);
  }
  // The navigation's address, the foreign source, the own source and
  // message, the resource's address.
  EXPECT_EQ(strings_given, 5);
  EXPECT_TRUE(live_strings.empty());
  CoRevokeMallocSpy();
}

TEST(WebViewHostTest, AFailingControllerIsReportedAndNothingIsNavigated) {
  Host host;
  host.start(E_ABORT);
  EXPECT_EQ(host.failed, "the web view couldn't be made in the window (" + text_of(E_ABORT) + ")");
  EXPECT_FALSE(host.ready);
  EXPECT_TRUE(host.log.lines.empty());
}

// How one start of the environment ends: refused by the loader at once,
// failed later through its handler, answered without an environment, or
// with one.
enum class Start { refused, fails_later, no_environment, ok };

TEST(WebViewHostTest, AnEnvironmentThatFailedToStartIsStartedAgainForTheNextWindow) {
  for (const Start first : {Start::refused, Start::fails_later, Start::no_environment}) {
    SCOPED_TRACE(static_cast<int>(first));
    Host host;
    std::vector<Start> script = {first, Start::ok};
    std::size_t starts = 0;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* held = nullptr;
    auto shared = std::make_shared<WebViewEnvironment>(
        [&](ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) -> HRESULT {
          switch (script.at(starts++)) {
            case Start::refused: return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
            case Start::fails_later:
              handler->AddRef();
              held = handler;
              return S_OK;
            case Start::no_environment: return handler->Invoke(S_OK, nullptr);
            case Start::ok: return handler->Invoke(S_OK, &host.environment);
          }
          return E_UNEXPECTED;
        });
    struct Seen {
      bool ready = false;
      std::optional<std::string> failed;
    };
    std::string refused;
    const auto open = [&](Seen& seen) {
      auto made = make_webview_content(
          host.parts(shared), host.window, "index.html",
          ContentEvents{[&seen] { seen.ready = true; }, [&seen](const std::string& reason) { seen.failed = reason; }});
      if (!made) refused = made.error();
      return std::move(made).value_or(nullptr);
    };

    Seen one;
    auto first_window = open(one);
    if (first == Start::fails_later) {
      ASSERT_NE(first_window, nullptr);
      EXPECT_FALSE(one.failed);
      ASSERT_NE(held, nullptr);
      held->Invoke(E_FAIL, nullptr);
      held->Release();
      EXPECT_EQ(one.failed, "the web view runtime refused to start (" + text_of(E_FAIL) + ")");
    } else if (first == Start::refused) {
      EXPECT_EQ(first_window, nullptr);
      EXPECT_EQ(refused, "no web view runtime is installed");
      EXPECT_FALSE(one.failed);
    } else {
      ASSERT_NE(first_window, nullptr);
      EXPECT_EQ(one.failed, "the web view runtime refused to start (" + text_of(E_POINTER) + ")");
    }
    EXPECT_FALSE(one.ready);
    EXPECT_EQ(starts, 1u);

    // The next window starts the environment again and shows its page.
    Seen two;
    auto second_window = open(two);
    ASSERT_NE(second_window, nullptr);
    EXPECT_EQ(starts, 2u);
    ASSERT_NE(host.webview().script_done, nullptr);
    host.webview().script_done->Invoke(S_OK, L"1");
    EXPECT_TRUE(two.ready);
    EXPECT_FALSE(two.failed);
    EXPECT_TRUE(host.log.has("navigate https://pavrel.invalid/index.html"));

    // Once started it is kept: a third window starts nothing.
    Seen three;
    auto third_window = open(three);
    ASSERT_NE(third_window, nullptr);
    EXPECT_EQ(starts, 2u);
  }
}

}  // namespace
}  // namespace pavrel::app::win32::webview_host_test
