// Every web-view slot the program calls, through a recording fake's vtable:
// the numbers here are counted from a second, independent public listing
// (the runtime's interfaces as generated Go declarations, IUnknown's three
// first), not from our header, so a method declared out of place fails here
// instead of calling the wrong method of the real runtime.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>

#include "pavrel/app/win32/webview_api.hpp"

namespace pavrel::app::win32::webview::webview_slots_test {
namespace {

constexpr int kSlots = 64;

struct Recorder {
  void* const* vtable;
  int slot = -1;
};

// Every slot has the same shape on x64: the object first, the rest ignored.
template <int N>
HRESULT STDMETHODCALLTYPE record(Recorder* self) {
  self->slot = N;
  return S_OK;
}

template <int... N>
constexpr std::array<void*, sizeof...(N)> make_table(std::integer_sequence<int, N...>) {
  return {reinterpret_cast<void*>(&record<N>)...};
}

const std::array<void*, kSlots> kTable = make_table(std::make_integer_sequence<int, kSlots>{});

struct Row {
  const char* method;
  int slot;
  std::function<void(void*)> call;
};

template <class I>
std::function<void(void*)> on(std::function<void(I*)> call) {
  return [call](void* object) { call(static_cast<I*>(object)); };
}

TEST(WebViewSlotsTest, EachCalledMethodIsTheListingsSlot) {
  EventRegistrationToken token{};
  const RECT bounds{1, 2, 3, 4};
  const Row rows[] = {
      {"Environment.CreateCoreWebView2Controller", 3,
       on<ICoreWebView2Environment>([](auto* i) { i->CreateCoreWebView2Controller(nullptr, nullptr); })},
      {"Environment.CreateWebResourceResponse", 4,
       on<ICoreWebView2Environment>([](auto* i) { i->CreateWebResourceResponse(nullptr, 200, L"", L"", nullptr); })},
      {"Controller.put_IsVisible", 4, on<ICoreWebView2Controller>([](auto* i) { i->put_IsVisible(TRUE); })},
      {"Controller.put_Bounds", 6, on<ICoreWebView2Controller>([&](auto* i) { i->put_Bounds(bounds); })},
      {"Controller.MoveFocus", 12, on<ICoreWebView2Controller>([](auto* i) { i->MoveFocus(0); })},
      {"Controller.NotifyParentWindowPositionChanged", 23,
       on<ICoreWebView2Controller>([](auto* i) { i->NotifyParentWindowPositionChanged(); })},
      {"Controller.Close", 24, on<ICoreWebView2Controller>([](auto* i) { i->Close(); })},
      {"Controller.get_CoreWebView2", 25, on<ICoreWebView2Controller>([](auto* i) { i->get_CoreWebView2(nullptr); })},
      {"WebView.get_Settings", 3, on<ICoreWebView2>([](auto* i) { i->get_Settings(nullptr); })},
      {"WebView.Navigate", 5, on<ICoreWebView2>([](auto* i) { i->Navigate(L""); })},
      {"WebView.add_NavigationStarting", 7, on<ICoreWebView2>([&](auto* i) { i->add_NavigationStarting(nullptr, &token); })},
      {"WebView.remove_NavigationStarting", 8, on<ICoreWebView2>([&](auto* i) { i->remove_NavigationStarting(token); })},
      {"WebView.add_FrameNavigationStarting", 17,
       on<ICoreWebView2>([&](auto* i) { i->add_FrameNavigationStarting(nullptr, &token); })},
      {"WebView.remove_FrameNavigationStarting", 18,
       on<ICoreWebView2>([&](auto* i) { i->remove_FrameNavigationStarting(token); })},
      {"WebView.AddScriptToExecuteOnDocumentCreated", 27,
       on<ICoreWebView2>([](auto* i) { i->AddScriptToExecuteOnDocumentCreated(L"", nullptr); })},
      {"WebView.PostWebMessageAsJson", 32, on<ICoreWebView2>([](auto* i) { i->PostWebMessageAsJson(L"{}"); })},
      {"WebView.add_WebMessageReceived", 34, on<ICoreWebView2>([&](auto* i) { i->add_WebMessageReceived(nullptr, &token); })},
      {"WebView.remove_WebMessageReceived", 35, on<ICoreWebView2>([&](auto* i) { i->remove_WebMessageReceived(token); })},
      {"WebView.add_NewWindowRequested", 44, on<ICoreWebView2>([&](auto* i) { i->add_NewWindowRequested(nullptr, &token); })},
      {"WebView.remove_NewWindowRequested", 45, on<ICoreWebView2>([&](auto* i) { i->remove_NewWindowRequested(token); })},
      {"WebView.add_WebResourceRequested", 55,
       on<ICoreWebView2>([&](auto* i) { i->add_WebResourceRequested(nullptr, &token); })},
      {"WebView.remove_WebResourceRequested", 56, on<ICoreWebView2>([&](auto* i) { i->remove_WebResourceRequested(token); })},
      {"WebView.AddWebResourceRequestedFilter", 57,
       on<ICoreWebView2>([](auto* i) { i->AddWebResourceRequestedFilter(L"https://pavrel.invalid/*", 0); })},
      {"Settings.put_IsScriptEnabled", 4, on<ICoreWebView2Settings>([](auto* i) { i->put_IsScriptEnabled(TRUE); })},
      {"Settings.put_IsWebMessageEnabled", 6, on<ICoreWebView2Settings>([](auto* i) { i->put_IsWebMessageEnabled(TRUE); })},
      {"Settings.put_AreDefaultScriptDialogsEnabled", 8,
       on<ICoreWebView2Settings>([](auto* i) { i->put_AreDefaultScriptDialogsEnabled(TRUE); })},
      {"Settings.put_IsStatusBarEnabled", 10, on<ICoreWebView2Settings>([](auto* i) { i->put_IsStatusBarEnabled(FALSE); })},
      {"Settings.put_AreDevToolsEnabled", 12, on<ICoreWebView2Settings>([](auto* i) { i->put_AreDevToolsEnabled(FALSE); })},
      {"Settings.put_AreDefaultContextMenusEnabled", 14,
       on<ICoreWebView2Settings>([](auto* i) { i->put_AreDefaultContextMenusEnabled(FALSE); })},
      {"Settings.put_AreHostObjectsAllowed", 16,
       on<ICoreWebView2Settings>([](auto* i) { i->put_AreHostObjectsAllowed(FALSE); })},
      {"Settings.put_IsZoomControlEnabled", 18, on<ICoreWebView2Settings>([](auto* i) { i->put_IsZoomControlEnabled(FALSE); })},
      {"Settings.put_IsBuiltInErrorPageEnabled", 20,
       on<ICoreWebView2Settings>([](auto* i) { i->put_IsBuiltInErrorPageEnabled(FALSE); })},
      {"Settings3.put_AreBrowserAcceleratorKeysEnabled", 24,
       on<ICoreWebView2Settings3>([](auto* i) { i->put_AreBrowserAcceleratorKeysEnabled(FALSE); })},
      {"WebResourceRequestedEventArgs.get_Request", 3,
       on<ICoreWebView2WebResourceRequestedEventArgs>([](auto* i) { i->get_Request(nullptr); })},
      {"WebResourceRequestedEventArgs.put_Response", 5,
       on<ICoreWebView2WebResourceRequestedEventArgs>([](auto* i) { i->put_Response(nullptr); })},
      {"WebResourceRequest.get_Uri", 3, on<ICoreWebView2WebResourceRequest>([](auto* i) { i->get_Uri(nullptr); })},
      {"WebResourceRequest.get_Method", 5, on<ICoreWebView2WebResourceRequest>([](auto* i) { i->get_Method(nullptr); })},
      {"WebMessageReceivedEventArgs.get_Source", 3,
       on<ICoreWebView2WebMessageReceivedEventArgs>([](auto* i) { i->get_Source(nullptr); })},
      {"WebMessageReceivedEventArgs.get_WebMessageAsJson", 4,
       on<ICoreWebView2WebMessageReceivedEventArgs>([](auto* i) { i->get_WebMessageAsJson(nullptr); })},
      {"NavigationStartingEventArgs.get_Uri", 3,
       on<ICoreWebView2NavigationStartingEventArgs>([](auto* i) { i->get_Uri(nullptr); })},
      {"NavigationStartingEventArgs.put_Cancel", 8,
       on<ICoreWebView2NavigationStartingEventArgs>([](auto* i) { i->put_Cancel(TRUE); })},
      {"NewWindowRequestedEventArgs.get_Uri", 3,
       on<ICoreWebView2NewWindowRequestedEventArgs>([](auto* i) { i->get_Uri(nullptr); })},
      {"NewWindowRequestedEventArgs.put_Handled", 6,
       on<ICoreWebView2NewWindowRequestedEventArgs>([](auto* i) { i->put_Handled(TRUE); })},
      {"EnvironmentCompletedHandler.Invoke", 3,
       on<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>([](auto* i) { i->Invoke(S_OK, nullptr); })},
      {"ControllerCompletedHandler.Invoke", 3,
       on<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([](auto* i) { i->Invoke(S_OK, nullptr); })},
      {"ScriptCompletedHandler.Invoke", 3,
       on<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([](auto* i) { i->Invoke(S_OK, L""); })},
      {"WebMessageReceivedEventHandler.Invoke", 3,
       on<ICoreWebView2WebMessageReceivedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); })},
      {"WebResourceRequestedEventHandler.Invoke", 3,
       on<ICoreWebView2WebResourceRequestedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); })},
      {"NavigationStartingEventHandler.Invoke", 3,
       on<ICoreWebView2NavigationStartingEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); })},
      {"NewWindowRequestedEventHandler.Invoke", 3,
       on<ICoreWebView2NewWindowRequestedEventHandler>([](auto* i) { i->Invoke(nullptr, nullptr); })},
      {"IUnknown.Release", 2, on<IUnknown>([](auto* i) { i->Release(); })},
  };
  for (const auto& row : rows) {
    Recorder recorder{kTable.data()};
    row.call(&recorder);
    EXPECT_EQ(recorder.slot, row.slot) << row.method;
  }
}

TEST(WebViewSlotsTest, TheInterfacesAreKnownByTheirDocumentedIdentities) {
  struct IdRow {
    GUID id;
    const wchar_t* text;
  };
  const IdRow rows[] = {
      {kIidEnvironment, L"{B96D755E-0319-4E92-A296-23436F46A1FC}"},
      {kIidController, L"{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
      {kIidWebView, L"{76ECEACB-0462-4D94-AC83-423A6793775E}"},
      {kIidSettings, L"{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
      {kIidSettings2, L"{EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}"},
      {kIidSettings3, L"{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}"},
      {kIidEnvironmentCompleted, L"{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
      {kIidControllerCompleted, L"{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
      {kIidScriptCompleted, L"{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
      {kIidWebMessageReceivedHandler, L"{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
      {kIidWebResourceRequestedHandler, L"{AB00B74C-15F1-4646-80E8-E76341D25D71}"},
      {kIidNavigationStartingHandler, L"{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
      {kIidNewWindowRequestedHandler, L"{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
  };
  for (const auto& row : rows) {
    wchar_t text[40];
    ASSERT_GT(StringFromGUID2(row.id, text, 40), 0);
    EXPECT_STREQ(text, row.text);
  }
}

}  // namespace
}  // namespace pavrel::app::win32::webview::webview_slots_test
