// The loader over a fake runtime DLL built with the tests: the registry's
// states (no key, per user only, the machine's 32-bit view only), a folder
// without the DLL, a DLL without the export, the export failing, its
// callback failing, and the loader DLL beside the program taking
// precedence. The keys are the prefix's own: one test at a time.

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pavrel/app/win32/webview_host.hpp"
#include "pavrel/app/win32/webview_loader.hpp"
#include "pavrel/testing/temp_folder.hpp"

namespace pavrel::app::win32::webview_loader_test {
namespace {

using webview::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
using webview::ICoreWebView2Environment;

std::filesystem::path beside_test(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

class RecordingHandler final : public ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment*) override {
    ++calls;
    last = result;
    return S_OK;
  }
  int calls = 0;
  HRESULT last = S_FALSE;
};

void set_folder(HKEY root, const std::wstring& folder) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, kRuntimeClientStateKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, kRuntimeFolderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

void clear_keys() {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyExW(root, kRuntimeClientStateKey, KEY_WOW64_32KEY, 0);
}

// A runtime folder holding the DLL as the runtime lays it out.
std::filesystem::path runtime_folder(const std::filesystem::path& base, const wchar_t* dll) {
  const auto folder = base / L"140.0.1.2";
  std::filesystem::create_directories(folder / L"EBWebView" / L"x64");
  std::filesystem::copy_file(beside_test(dll), folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll",
                             std::filesystem::copy_options::overwrite_existing);
  return folder;
}

std::string read_all(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

class WebViewLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_keys();
    record_ = folder_.path() / "record.txt";
    SetEnvironmentVariableW(L"PAVREL_FAKE_WEBVIEW_RECORD", record_.wstring().c_str());
    SetEnvironmentVariableW(L"PAVREL_FAKE_WEBVIEW_MODE", L"ok");
    std::filesystem::create_directories(folder_.path() / "program");
  }
  void TearDown() override { clear_keys(); }

  HRESULT create(RecordingHandler& handler) {
    return create_webview_environment(WebViewPlaces{folder_.path() / "program"}, L"C:\\data\\web view", &handler);
  }

  pavrel::testing::TempFolder folder_;
  std::filesystem::path record_;
};

TEST_F(WebViewLoaderTest, WithoutAKeyThereIsNoRuntime) {
  RecordingHandler handler;
  EXPECT_TRUE(FAILED(create(handler)));
  EXPECT_EQ(handler.calls, 0);
  EXPECT_TRUE(runtime_dll_from_registry().empty());
}

TEST_F(WebViewLoaderTest, ThePerUserKeyOrTheMachines32BitViewNamesTheRuntime) {
  const auto folder = runtime_folder(folder_.path() / "a", L"fake_webview_runtime.dll");
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    clear_keys();
    std::filesystem::remove(record_);
    set_folder(root, folder.wstring());
    EXPECT_EQ(runtime_dll_from_registry(), folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    RecordingHandler handler;
    EXPECT_EQ(create(handler), S_OK);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(handler.last, S_OK);
    EXPECT_EQ(read_all(record_), "runtime 1 0 C:\\data\\web view no-options\n");
  }
}

TEST_F(WebViewLoaderTest, AMissingDllOrExportOrAFailingCallIsNoRuntime) {
  struct Row {
    const char* name;
    const wchar_t* dll;  // none: the folder is empty
    const wchar_t* mode;
    bool ok;
    int calls;
    HRESULT last;
  };
  const Row rows[] = {
      {"no DLL", nullptr, L"ok", false, 0, S_FALSE},
      {"no export", L"webview_no_export.dll", L"ok", false, 0, S_FALSE},
      {"the export fails", L"fake_webview_runtime.dll", L"fail", false, 0, S_FALSE},
      {"its callback fails", L"fake_webview_runtime.dll", L"callback-fail", true, 1, E_FAIL},
  };
  int n = 0;
  for (const auto& row : rows) {
    clear_keys();
    const auto base = folder_.path() / ("row" + std::to_string(n++));
    std::filesystem::create_directories(base);
    set_folder(HKEY_CURRENT_USER, row.dll ? runtime_folder(base, row.dll).wstring() : base.wstring());
    SetEnvironmentVariableW(L"PAVREL_FAKE_WEBVIEW_MODE", row.mode);
    RecordingHandler handler;
    const HRESULT result = create(handler);
    EXPECT_EQ(SUCCEEDED(result), row.ok) << row.name;
    EXPECT_EQ(handler.calls, row.calls) << row.name;
    EXPECT_EQ(handler.last, row.last) << row.name;
  }
}

TEST_F(WebViewLoaderTest, TheLoaderDllBesideTheProgramComesFirst) {
  set_folder(HKEY_CURRENT_USER, runtime_folder(folder_.path() / "a", L"fake_webview_runtime.dll").wstring());
  std::filesystem::copy_file(beside_test(L"fake_webview_runtime.dll"), folder_.path() / "program" / "WebView2Loader.dll");
  RecordingHandler handler;
  EXPECT_EQ(create(handler), S_OK);
  EXPECT_EQ(handler.calls, 1);
  EXPECT_EQ(read_all(record_), "loader (null) C:\\data\\web view no-options\n");
}

// The program's one environment over the loader: no runtime at the first
// window, then one installed whose start fails, then one that refuses. Each
// window looks again; nothing of a failed start is kept.
TEST_F(WebViewLoaderTest, EachWindowLooksForTheRuntimeAgainAfterAFailedStart) {
  auto environment = WebViewEnvironment::installed(WebViewPlaces{folder_.path() / "program"}, L"C:\\data\\web view");
  int called = 0;
  int without = 0;
  const auto use = [&](webview::ICoreWebView2Environment* given, HRESULT) {
    ++called;
    if (given == nullptr) ++without;
  };
  EXPECT_EQ(environment->with(use), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(record_));

  set_folder(HKEY_CURRENT_USER, runtime_folder(folder_.path() / "a", L"fake_webview_runtime.dll").wstring());
  SetEnvironmentVariableW(L"PAVREL_FAKE_WEBVIEW_MODE", L"callback-fail");
  EXPECT_EQ(environment->with(use), S_OK);
  EXPECT_EQ(called, 1);
  EXPECT_EQ(without, 1);

  SetEnvironmentVariableW(L"PAVREL_FAKE_WEBVIEW_MODE", L"fail");
  EXPECT_TRUE(FAILED(environment->with(use)));
  EXPECT_EQ(called, 1);
  EXPECT_EQ(read_all(record_),
            "runtime 1 0 C:\\data\\web view no-options\n"
            "runtime 1 0 C:\\data\\web view no-options\n");
}

}  // namespace
}  // namespace pavrel::app::win32::webview_loader_test
