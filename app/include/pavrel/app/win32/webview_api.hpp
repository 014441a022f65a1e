#pragma once
// The system web view's COM interfaces as this program calls them, declared
// from the runtime's documentation: only the interfaces used, each with
// every slot up to the last one called, in the SDK's order (a wrong slot
// fails only at run time, so a test calls each through a recording fake).
// Slots that are never called keep their place as unused entries.

#include <windows.h>
#include <objidl.h>
#include <unknwn.h>

#include <eventtoken.h>

namespace pavrel::app::win32::webview {

// Web resource context ALL; move-focus reason PROGRAMMATIC.
inline constexpr int kResourceContextAll = 0;
inline constexpr int kMoveFocusProgrammatic = 0;

// A placeholder for a slot that is never called.
#define PAVREL_UNUSED_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() = 0

struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2WebResourceResponse;

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;                   // 3
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;           // 4
};
struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                         // 3
  PAVREL_UNUSED_SLOT(4);                                                              // put_Uri
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;                   // 5
};
struct ICoreWebView2WebResourceResponse : IUnknown {};
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;    // 3
  PAVREL_UNUSED_SLOT(4);                                                                           // get_Response
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;  // 5
};
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;  // 3
  PAVREL_UNUSED_SLOT(4);                                       // get_IsUserInitiated
  PAVREL_UNUSED_SLOT(5);                                       // get_IsRedirected
  PAVREL_UNUSED_SLOT(6);                                       // get_RequestHeaders
  PAVREL_UNUSED_SLOT(7);                                       // get_Cancel
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;  // 8
};
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;       // 3
  PAVREL_UNUSED_SLOT(4);                                            // put_NewWindow
  PAVREL_UNUSED_SLOT(5);                                            // get_NewWindow
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;  // 6
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
// Also the handler of frame navigations.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};

struct ICoreWebView2Settings : IUnknown {
  PAVREL_UNUSED_SLOT(3);                                                         // get_IsScriptEnabled
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL on) = 0;            // 4
  PAVREL_UNUSED_SLOT(5);
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL on) = 0;        // 6
  PAVREL_UNUSED_SLOT(7);
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL on) = 0;  // 8
  PAVREL_UNUSED_SLOT(9);
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) = 0;         // 10
  PAVREL_UNUSED_SLOT(11);
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) = 0;         // 12
  PAVREL_UNUSED_SLOT(13);
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) = 0;  // 14
  PAVREL_UNUSED_SLOT(15);
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL on) = 0;      // 16
  PAVREL_UNUSED_SLOT(17);
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) = 0;       // 18
  PAVREL_UNUSED_SLOT(19);
  virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL on) = 0;  // 20
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  PAVREL_UNUSED_SLOT(21);  // get_UserAgent
  PAVREL_UNUSED_SLOT(22);  // put_UserAgent
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  PAVREL_UNUSED_SLOT(23);                                                              // get_
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL on) = 0;  // 24
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  PAVREL_UNUSED_SLOT(4);                                                                 // get_Source
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                            // 5
  PAVREL_UNUSED_SLOT(6);                                                                 // NavigateToString
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;  // 7
  virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;  // 8
  PAVREL_UNUSED_SLOT(9);
  PAVREL_UNUSED_SLOT(10);
  PAVREL_UNUSED_SLOT(11);
  PAVREL_UNUSED_SLOT(12);
  PAVREL_UNUSED_SLOT(13);
  PAVREL_UNUSED_SLOT(14);
  PAVREL_UNUSED_SLOT(15);
  PAVREL_UNUSED_SLOT(16);
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                                EventRegistrationToken* token) = 0;  // 17
  virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;  // 18
  PAVREL_UNUSED_SLOT(19);
  PAVREL_UNUSED_SLOT(20);
  PAVREL_UNUSED_SLOT(21);
  PAVREL_UNUSED_SLOT(22);
  PAVREL_UNUSED_SLOT(23);
  PAVREL_UNUSED_SLOT(24);
  PAVREL_UNUSED_SLOT(25);
  PAVREL_UNUSED_SLOT(26);
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
  PAVREL_UNUSED_SLOT(28);
  PAVREL_UNUSED_SLOT(29);
  PAVREL_UNUSED_SLOT(30);
  PAVREL_UNUSED_SLOT(31);
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;  // 32
  PAVREL_UNUSED_SLOT(33);
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;  // 34
  virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;  // 35
  PAVREL_UNUSED_SLOT(36);
  PAVREL_UNUSED_SLOT(37);
  PAVREL_UNUSED_SLOT(38);
  PAVREL_UNUSED_SLOT(39);
  PAVREL_UNUSED_SLOT(40);
  PAVREL_UNUSED_SLOT(41);
  PAVREL_UNUSED_SLOT(42);
  PAVREL_UNUSED_SLOT(43);
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                           EventRegistrationToken* token) = 0;  // 44
  virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;  // 45
  PAVREL_UNUSED_SLOT(46);
  PAVREL_UNUSED_SLOT(47);
  PAVREL_UNUSED_SLOT(48);
  PAVREL_UNUSED_SLOT(49);
  PAVREL_UNUSED_SLOT(50);
  PAVREL_UNUSED_SLOT(51);
  PAVREL_UNUSED_SLOT(52);
  PAVREL_UNUSED_SLOT(53);
  PAVREL_UNUSED_SLOT(54);
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 55
  virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;  // 56
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;  // 57
};

struct ICoreWebView2Controller : IUnknown {
  PAVREL_UNUSED_SLOT(3);                                               // get_IsVisible
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;  // 4
  PAVREL_UNUSED_SLOT(5);                                               // get_Bounds
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;      // 6
  PAVREL_UNUSED_SLOT(7);
  PAVREL_UNUSED_SLOT(8);
  PAVREL_UNUSED_SLOT(9);
  PAVREL_UNUSED_SLOT(10);
  PAVREL_UNUSED_SLOT(11);
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;  // 12
  PAVREL_UNUSED_SLOT(13);
  PAVREL_UNUSED_SLOT(14);
  PAVREL_UNUSED_SLOT(15);
  PAVREL_UNUSED_SLOT(16);
  PAVREL_UNUSED_SLOT(17);
  PAVREL_UNUSED_SLOT(18);
  PAVREL_UNUSED_SLOT(19);
  PAVREL_UNUSED_SLOT(20);
  PAVREL_UNUSED_SLOT(21);
  PAVREL_UNUSED_SLOT(22);
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;          // 23
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;                                      // 24
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;  // 25
};

struct ICoreWebView2Environment : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                              LPCWSTR headers,
                                                              ICoreWebView2WebResourceResponse** response) = 0;  // 4
};

#undef PAVREL_UNUSED_SLOT

// The interfaces' identities.
inline constexpr GUID kIidEnvironment = {0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
inline constexpr GUID kIidController = {0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
inline constexpr GUID kIidWebView = {0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
inline constexpr GUID kIidSettings = {0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
inline constexpr GUID kIidSettings2 = {0xEE9A0F68, 0xF46C, 0x4E32, {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};
inline constexpr GUID kIidSettings3 = {0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};
inline constexpr GUID kIidEnvironmentCompleted = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
inline constexpr GUID kIidControllerCompleted = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
inline constexpr GUID kIidScriptCompleted = {
    0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
inline constexpr GUID kIidWebMessageReceivedHandler = {
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
inline constexpr GUID kIidWebResourceRequestedHandler = {
    0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
inline constexpr GUID kIidNavigationStartingHandler = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
inline constexpr GUID kIidNewWindowRequestedHandler = {
    0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};

}  // namespace pavrel::app::win32::webview
