#include "pavrel/windows/win32/app_identity.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>
#include <winver.h>

#include <array>
#include <vector>

#include "pavrel/windows/utf16.hpp"
#include "pavrel/core/os/win32/unique_handle.hpp"
#include "pavrel/windows/win32/com_init.hpp"
#include "pavrel/windows/win32/com_ptr.hpp"
#include "pavrel/windows/win32/wide_text.hpp"

namespace pavrel::win {
namespace {

constexpr DWORD kPathUnits = 1024;
constexpr UINT32 kAumidUnits = 512;
constexpr int kIconSide = 256;
constexpr std::wstring_view kAppsFolder = L"shell:AppsFolder\\";

// Not in MinGW's headers, and not exported by every system (Wine lacks it):
// a static import would end the program when called, so it is looked up.
using GetApplicationUserModelIdFn = LONG(WINAPI*)(HANDLE, UINT32*, PWSTR);

GetApplicationUserModelIdFn aumid_function() {
  static const auto function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "GetApplicationUserModelId") : nullptr;
    return reinterpret_cast<GetApplicationUserModelIdFn>(reinterpret_cast<void*>(found));
  }();
  return function;
}

std::string narrow(std::wstring_view units) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

std::optional<std::string> shell_item_name(const std::wstring& parsing_name) {
  ComPtr<IShellItem> item;
  if (FAILED(SHCreateItemFromParsingName(parsing_name.c_str(), nullptr, IID_IShellItem,
                                         reinterpret_cast<void**>(item.out())))) {
    return std::nullopt;
  }
  wchar_t* name = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_NORMALDISPLAY, &name)) || name == nullptr) return std::nullopt;
  std::string text = narrow(name);
  CoTaskMemFree(name);
  return text;
}

}  // namespace

std::optional<std::string> shell_app_name(const std::string& aumid) {
  init_com();
  return shell_item_name(std::wstring(kAppsFolder) + wide(aumid));
}

std::optional<std::string> file_description(const std::string& path) {
  const std::wstring file = wide(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return std::nullopt;
  std::vector<std::uint8_t> block(size);
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return std::nullopt;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &value, &length) || value == nullptr) {
    return std::nullopt;
  }
  const auto translation = first_translation(std::span(static_cast<const std::uint8_t*>(value), length));
  if (!translation) return std::nullopt;
  const std::u16string query = description_query(*translation);
  const std::wstring wide_query(query.begin(), query.end());
  if (!VerQueryValueW(block.data(), wide_query.c_str(), &value, &length) || value == nullptr) return std::nullopt;
  // The length counts the NUL; any further NULs go too.
  const std::u16string_view units(static_cast<const char16_t*>(value), length);
  return utf16_to_utf8(without_trailing_nuls(units));
}

AppInfo app_for_process(std::uint32_t process) {
  std::optional<std::string> path;
  std::optional<std::string> aumid;
  if (os::UniqueHandle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process)); opened) {
    std::array<wchar_t, kPathUnits> buffer{};
    DWORD units = kPathUnits;
    if (QueryFullProcessImageNameW(opened.get(), 0, buffer.data(), &units)) {
      path = narrow(std::wstring_view(buffer.data(), units));
    }
    if (const auto function = aumid_function()) {
      std::array<wchar_t, kAumidUnits> id{};
      UINT32 length = kAumidUnits;
      const bool succeeded = function(opened.get(), &length, id.data()) == ERROR_SUCCESS;
      const std::u16string_view written(reinterpret_cast<const char16_t*>(id.data()), id.size());
      if (auto units16 = aumid_from_units(succeeded, written, length)) aumid = utf16_to_utf8(*units16);
    }
  }
  std::optional<std::string> shell_name;
  if (aumid) shell_name = shell_app_name(*aumid);
  std::optional<std::string> description;
  if (!shell_name && path) description = file_description(*path);
  return app_info_from(std::move(path), std::move(aumid), std::move(shell_name), std::move(description));
}

std::uint64_t process_start_time(std::uint32_t process) {
  os::UniqueHandle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
  if (!opened) return 0;
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  if (!GetProcessTimes(opened.get(), &created, &exited, &kernel, &user)) return 0;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::optional<Bytes> app_icon_png(const AppInfo& app) {
  init_com();
  std::wstring parsing_name;
  if (app.aumid) {
    parsing_name = std::wstring(kAppsFolder) + wide(*app.aumid);
  } else if (app.path) {
    parsing_name = wide(*app.path);
  } else {
    return std::nullopt;
  }
  ComPtr<IShellItem> item;
  if (FAILED(SHCreateItemFromParsingName(parsing_name.c_str(), nullptr, IID_IShellItem,
                                         reinterpret_cast<void**>(item.out())))) {
    return std::nullopt;
  }
  ComPtr<IShellItemImageFactory> factory;
  if (FAILED(item->QueryInterface(IID_IShellItemImageFactory, reinterpret_cast<void**>(factory.out())))) {
    return std::nullopt;
  }
  HBITMAP bitmap = nullptr;
  if (FAILED(factory->GetImage(SIZE{kIconSide, kIconSide}, SIIGBF_BIGGERSIZEOK | SIIGBF_ICONONLY, &bitmap)) ||
      bitmap == nullptr) {
    return std::nullopt;
  }
  std::optional<Bytes> png;
  BITMAP shape{};
  if (GetObjectW(bitmap, sizeof shape, &shape) != 0 && shape.bmWidth > 0 && shape.bmHeight != 0) {
    const auto width = static_cast<std::uint32_t>(shape.bmWidth);
    const auto height = static_cast<std::uint32_t>(shape.bmHeight < 0 ? -static_cast<std::int64_t>(shape.bmHeight)
                                                                     : shape.bmHeight);
    const std::uint64_t size = static_cast<std::uint64_t>(width) * height * 4;
    // A bitmap the shell made is small; one that claims more is refused.
    if (size <= (std::uint64_t{1} << 30)) {
      Bytes pixels(static_cast<std::size_t>(size));
      BITMAPINFO info{};
      info.bmiHeader.biSize = sizeof info.bmiHeader;
      info.bmiHeader.biWidth = static_cast<LONG>(width);
      info.bmiHeader.biHeight = -static_cast<LONG>(height);
      info.bmiHeader.biPlanes = 1;
      info.bmiHeader.biBitCount = 32;
      info.bmiHeader.biCompression = BI_RGB;
      HDC screen = GetDC(nullptr);
      const int rows = screen != nullptr ? GetDIBits(screen, bitmap, 0, height, pixels.data(), &info, DIB_RGB_COLORS)
                                         : 0;
      if (screen != nullptr) ReleaseDC(nullptr, screen);
      if (rows > 0) png = icon_pixels_to_png(width, height, pixels);
    }
  }
  DeleteObject(bitmap);
  return png;
}

}  // namespace pavrel::win
