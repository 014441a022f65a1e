#include "pavrel/core/os/process.hpp"

#include "wide_text.hpp"

#include <windows.h>

namespace pavrel::os {

std::string program_folder() {
  std::wstring path(32'768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const auto slash = path.find_last_of(L"\\/");
  path.resize(slash == std::wstring::npos ? 0 : slash + 1);
  return narrow(path);
}

}  // namespace pavrel::os
