#pragma once
// Finding the system web view and starting its environment: the documented
// loader DLL when one sits beside the program, else the runtime that the
// updater recorded (per user first, then for the machine) and its own
// export. Any missing piece or failed call means no runtime: the caller
// builds no window.

#include <filesystem>
#include <string>

#include "pavrel/app/win32/webview_api.hpp"

namespace pavrel::app::win32 {

// Where the updater records the runtime's versioned folder (32-bit view).
inline constexpr const wchar_t* kRuntimeClientStateKey =
    L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr const wchar_t* kRuntimeFolderValue = L"EBWebView";

struct WebViewPlaces {
  // The program's own folder, where a loader DLL may sit.
  std::filesystem::path program_folder;
};

// The runtime DLL the registry names; empty when no key holds a folder.
std::filesystem::path runtime_dll_from_registry();

// Starts creating the environment over the user-data folder; the handler
// is called on this thread's message loop. A failure HRESULT when there is
// no runtime or its call failed (the handler is then not called by us).
HRESULT create_webview_environment(const WebViewPlaces& places, const std::filesystem::path& user_data_folder,
                                   webview::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace pavrel::app::win32
