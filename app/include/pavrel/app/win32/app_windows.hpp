#pragma once
// The four app windows on Windows: built from their rows (styles, sizes at
// the primary monitor's DPI, centred in its work area), found by label, at
// most one of each. A window stays hidden until its content is ready and is
// destroyed unseen when the content fails. Main thread only.

#include <windows.h>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "pavrel/app/shell.hpp"
#include "pavrel/app/win32/webview_host.hpp"
#include "pavrel/app/window_table.hpp"

namespace pavrel::app::win32 {

struct WindowStyles {
  DWORD style = 0;
  DWORD ex_style = 0;
};

// Settings: fixed with a minimise button; picker and Help: resizable with
// both buttons; join: topmost with neither.
WindowStyles window_styles(const WindowSpec& spec);

// Makes a window's content; or why it cannot (the window is then not
// built).
using ContentFactory = std::function<std::expected<std::unique_ptr<WindowContent>, std::string>(
    HWND window, std::string_view page, ContentEvents events)>;

// Told of a window that shows nothing: one that could not be built, or
// whose content failed before it was shown; its label and why.
using WindowFailed = std::function<void(std::string_view label, const std::string& reason)>;

class AppWindows {
 public:
  AppWindows(ContentFactory make_content, WindowFailed failed);
  ~AppWindows();
  AppWindows(const AppWindows&) = delete;
  AppWindows& operator=(const AppWindows&) = delete;

  WindowFound find(std::string_view label) const;
  bool restore(std::string_view label);
  bool focus(std::string_view label);
  bool build(const WindowSpec& spec, std::string_view page);
  bool send(std::string_view label, std::string_view json);
  void close(std::string_view label);
  [[nodiscard]] HWND handle(std::string_view label) const;

  struct Window;

 private:
  ContentFactory make_content_;
  WindowFailed failed_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;
};

}  // namespace pavrel::app::win32
