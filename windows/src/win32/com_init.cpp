#include "pavrel/windows/win32/com_init.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <objbase.h>
#include <windows.h>

#include <mutex>

namespace pavrel::win {

void init_com() {
  thread_local bool joined = false;
  if (joined) return;
  joined = true;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
}

void keep_mta_alive() {
  static std::once_flag once;
  std::call_once(once, [] {
    static CO_MTA_USAGE_COOKIE cookie = nullptr;
    CoIncrementMTAUsage(&cookie);
  });
}

}  // namespace pavrel::win
