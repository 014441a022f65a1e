#include "pavrel/testing/win32/run_value.hpp"

#include <windows.h>

namespace pavrel::testing {

namespace {

const wchar_t* const kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const wchar_t* const kName = L"Pavrel";

}  // namespace

std::optional<std::wstring> run_value() {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRun, kName, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, kRun, kName, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(size / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

void set_run_value(const std::optional<std::wstring>& value) {
  if (!value) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, kName);
    return;
  }
  RegSetKeyValueW(HKEY_CURRENT_USER, kRun, kName, REG_SZ, value->c_str(),
                  static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
}

}  // namespace pavrel::testing
