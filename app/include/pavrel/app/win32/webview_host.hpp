#pragma once
// One web view per app window over one environment for the program: its
// settings locked down, navigation kept to the app's origin (frames too),
// new windows refused, messages only from the app's own pages, every
// resource answered from the asset table, and the bridge script added
// before the page is navigated to. Main thread only (a single-threaded
// apartment); every callback comes there.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "pavrel/app/asset_table.hpp"
#include "pavrel/app/page_bridge.hpp"
#include "pavrel/app/win32/webview_api.hpp"
#include "pavrel/app/win32/webview_environment.hpp"

namespace pavrel::app::win32 {

// What a window shows inside its frame.
class WindowContent {
 public:
  virtual ~WindowContent() = default;
  virtual void resized(RECT client) = 0;
  virtual void moved() = 0;
  virtual void visible(bool shown) = 0;
  virtual void focus() = 0;
  // One JSON text to the page, as data.
  virtual void send(std::string_view json) = 0;
  virtual void close() = 0;
};

// Told when a window's content is ready (show the window) or has failed
// (destroy it unseen), with why in our words.
struct ContentEvents {
  std::function<void()> ready;
  std::function<void(const std::string& reason)> failed;
};

struct WebViewHostParts {
  std::shared_ptr<WebViewEnvironment> environment;
  const AssetTable* assets = nullptr;
  // The bridge's commands; answers come back through send on any thread.
  std::function<std::shared_ptr<PageBridge>(std::function<void(std::string)> send)> make_bridge;
  // Carries a task to the main thread; false once the loop has ended.
  std::function<bool(std::function<void()>)> post;
};

// The web view of the window at the page (an asset path); or why there is
// none, in our words (no runtime, or it could not be started). A failure
// after this returned comes through the events.
std::expected<std::unique_ptr<WindowContent>, std::string> make_webview_content(const WebViewHostParts& parts,
                                                                               HWND window, std::string_view page,
                                                                               ContentEvents events);

}  // namespace pavrel::app::win32
