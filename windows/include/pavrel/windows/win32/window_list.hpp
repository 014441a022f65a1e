#pragma once
// The desktop's top-level windows as Windows reports them: which are
// offered, where each is, whose it is, and its record. The rules are the
// portable ones of window_facts; this unit only asks. Windows only.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pavrel/proto/window_records.hpp"
#include "pavrel/windows/app_cache.hpp"
#include "pavrel/windows/window_facts.hpp"
#include "pavrel/windows/win32/dwm_queries.hpp"

namespace pavrel::win {

// The handle of a window id: the id sign-extended.
HWND window_from_id(std::uint32_t id);
std::uint32_t window_id(HWND window);

// The process that owns a window; 0 when it is gone.
std::uint32_t window_process(HWND window);

// The class name (at most 255 units), unpaired surrogates as U+FFFD.
std::string window_class_name(HWND window);
// The window text (at most 511 units), unpaired surrogates as U+FFFD.
std::string window_title(HWND window);

// The window's DPI; 0 when it could not be read.
std::uint32_t window_dpi(HWND window);

// Every top-level window in the order EnumWindows gives them (those
// gathered before a failure, if it fails).
std::vector<HWND> top_level_windows();

// The first test the window fails, none when it is offered.
std::optional<ShareRefusal> share_refusal(HWND window, std::uint32_t own_process, DwmQueries& dwm);
bool is_shareable_window(HWND window, std::uint32_t own_process, DwmQueries& dwm);

// The shareable windows, in EnumWindows' order.
std::vector<HWND> list_top_level_windows(std::uint32_t own_process, DwmQueries& dwm);

// The visible frame, or for a minimized window where it would be restored.
FrameRect window_frame(HWND window, DwmQueries& dwm);

// The process behind the content: a store app's frame window answers with
// its CoreWindow child's process.
std::uint32_t resolve_app_frame_window(HWND window);

RemoteWindow window_record(HWND window, const AppInfo& app, std::uint32_t process, DwmQueries& dwm);

// The record with its application looked up in (or added to) "apps".
RemoteWindow describe_window(HWND window, AppCache& apps, DwmQueries& dwm);

}  // namespace pavrel::win
